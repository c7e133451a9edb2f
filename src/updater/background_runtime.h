// Where the update coordinator's background work runs: tasks now, and tasks after a delay. The program
// uses a small Asio thread pool (asio_runtime.h); tests use a runtime they drive by hand.
#pragma once

#include <chrono>
#include <functional>

namespace corvan::updater {

class BackgroundRuntime {
 public:
  virtual ~BackgroundRuntime() = default;

  // Runs the task on a runtime thread, soon.
  virtual void post(std::function<void()> task) = 0;
  // Runs the task on a runtime thread once the delay has passed (a steady clock, so changes of the
  // wall clock do not move it).
  virtual void post_after(std::chrono::steady_clock::duration delay, std::function<void()> task) = 0;
};

}  // namespace corvan::updater
