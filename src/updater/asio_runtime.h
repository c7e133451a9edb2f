// BackgroundRuntime on a standalone Asio thread pool with steady timers.
//
// The pool starts with the first task, so a process that never checks for updates has no extra
// threads. Destroying the runtime abandons timers not yet due and waits for running tasks; the program
// never does that, it ends without waiting for background work.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

#include "updater/background_runtime.h"

namespace corvan::updater {

class AsioRuntime final : public BackgroundRuntime {
 public:
  // Two threads: one may be busy with a check (network waits) while the other serves the schedule.
  explicit AsioRuntime(std::size_t threads = 2);
  ~AsioRuntime() override;
  AsioRuntime(const AsioRuntime&) = delete;
  AsioRuntime& operator=(const AsioRuntime&) = delete;

  void post(std::function<void()> task) override;
  void post_after(std::chrono::steady_clock::duration delay, std::function<void()> task) override;

 private:
  struct Pool;
  Pool& pool();

  std::size_t threads_;
  std::once_flag started_;
  std::unique_ptr<Pool> pool_;
};

}  // namespace corvan::updater
