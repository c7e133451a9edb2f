#include "installer/pre_exit_cleanup.h"

#include <utility>

namespace corvan::installer {

void PreExitCleanup::add(std::function<void()> step) {
  if (!step) return;
  const std::lock_guard lock(mutex_);
  steps_.push_back(std::move(step));
}

void PreExitCleanup::run() const {
  std::vector<std::function<void()>> steps;
  {
    const std::lock_guard lock(mutex_);
    steps = steps_;
  }
  // Run outside the lock: a step may add another for a later run.
  for (const auto& step : steps) step();
}

std::size_t PreExitCleanup::size() const {
  const std::lock_guard lock(mutex_);
  return steps_.size();
}

}  // namespace corvan::installer
