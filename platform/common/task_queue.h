// The queue behind Host::post: any thread adds tasks, the main thread takes them in order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace corvan::host {

class TaskQueue {
 public:
  using Task = std::function<void()>;

  // Adds a task. True when the queue was empty before, which is when the consumer must be woken.
  bool push(Task task);
  // Takes every task queued now, oldest first.
  std::deque<Task> take_all();
  // Takes the oldest task; none when the queue is empty.
  std::optional<Task> take_one();
  // Runs the tasks queued now, oldest first, outside the lock (a task may post more; those wait for
  // the next call). Returns how many ran.
  std::size_t run_queued();
  std::size_t size() const;
  // Waits until a task is queued or the timeout passes; true when one is queued.
  bool wait_for_task(std::chrono::milliseconds timeout);
  // Drops every queued task without running it.
  void clear();

 private:
  mutable std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<Task> tasks_;
};

}  // namespace corvan::host
