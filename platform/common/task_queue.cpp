#include "platform/common/task_queue.h"

#include <utility>

namespace corvan::host {

bool TaskQueue::push(Task task) {
  bool was_empty = false;
  {
    std::lock_guard lock(mutex_);
    was_empty = tasks_.empty();
    tasks_.push_back(std::move(task));
  }
  queued_.notify_all();
  return was_empty;
}

std::deque<TaskQueue::Task> TaskQueue::take_all() {
  std::lock_guard lock(mutex_);
  return std::exchange(tasks_, {});
}

std::optional<TaskQueue::Task> TaskQueue::take_one() {
  std::lock_guard lock(mutex_);
  if (tasks_.empty()) return std::nullopt;
  Task task = std::move(tasks_.front());
  tasks_.pop_front();
  return task;
}

std::size_t TaskQueue::run_queued() {
  std::deque<Task> batch = take_all();
  for (Task& task : batch) {
    if (task) task();
  }
  return batch.size();
}

std::size_t TaskQueue::size() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

bool TaskQueue::wait_for_task(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return queued_.wait_for(lock, timeout, [this] { return !tasks_.empty(); });
}

void TaskQueue::clear() {
  std::deque<Task> dropped = take_all();  // destroyed outside the lock: a task's captures may post
}

}  // namespace corvan::host
