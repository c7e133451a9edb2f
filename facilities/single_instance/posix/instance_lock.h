// The instance lock: an exclusive advisory lock (flock) on the lock file, held by the running instance
// for its whole life. The system drops it when the process ends, however it ends, so a crashed instance
// never blocks the next start.
#pragma once

#include <filesystem>
#include <optional>

#include "single_instance/posix/unique_fd.h"
#include "support/error.h"

namespace corvan::single_instance {

class InstanceLock {
 public:
  // Takes the lock, creating the file (mode 0600) when needed. None when another process holds it;
  // an error when the file cannot be opened or locked for another reason.
  static Result<std::optional<InstanceLock>> try_acquire(const std::filesystem::path& lock_file);

  // Takes over a lock descriptor that another part of this process acquired (see release_fd).
  static InstanceLock adopt(int fd) { return InstanceLock(UniqueFd(fd)); }

  InstanceLock(InstanceLock&&) = default;
  InstanceLock& operator=(InstanceLock&&) = default;

  // Unlocks and closes the file. The file itself stays: removing it could let two processes lock two
  // different files of the same name.
  void release();
  bool held() const { return fd_.valid(); }
  // Gives up ownership of the descriptor, which keeps the lock, without unlocking or closing it.
  int release_fd() { return fd_.release(); }

 private:
  explicit InstanceLock(UniqueFd fd) : fd_(std::move(fd)) {}

  UniqueFd fd_;
};

}  // namespace corvan::single_instance
