#include "single_instance/posix/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

namespace corvan::single_instance {

Result<std::optional<InstanceLock>> InstanceLock::try_acquire(const std::filesystem::path& lock_file) {
  // Close-on-exec: a program this instance starts must not keep the lock after it has ended.
  UniqueFd fd(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return fail("cannot open the instance lock: " + std::string(std::strerror(errno)));
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return std::optional<InstanceLock>{};
    return fail("cannot take the instance lock: " + std::string(std::strerror(errno)));
  }
  return std::optional<InstanceLock>{InstanceLock(std::move(fd))};
}

void InstanceLock::release() {
  if (!fd_.valid()) return;
  ::flock(fd_.get(), LOCK_UN);
  fd_.reset();
}

}  // namespace corvan::single_instance
