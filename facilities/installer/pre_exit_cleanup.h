// The application's clean-up before the installer hand-off ends the process without the usual exit:
// a list of steps, run in the order added. The single-instance facility's release is one of them, so
// that the program the installer relaunches starts as the first instance.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace corvan::installer {

class PreExitCleanup {
 public:
  PreExitCleanup() = default;
  PreExitCleanup(const PreExitCleanup&) = delete;
  PreExitCleanup& operator=(const PreExitCleanup&) = delete;

  // Adds a step; any thread.
  void add(std::function<void()> step);
  // Runs every step in order (main thread). Steps stay registered: when the installer cannot be
  // started, a later attempt runs them again, so each must be safe to repeat.
  void run() const;
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::function<void()>> steps_;
};

}  // namespace corvan::installer
