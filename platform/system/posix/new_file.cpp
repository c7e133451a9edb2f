/*
 * POSIX side of the new-file service. Files and folders are created so that any existing name
 * makes the call fail. NewFile and HeldFile each own one descriptor kept as an intptr_t, with -1
 * meaning none. A move hands the descriptor over and leaves -1 behind, and the destructor closes
 * whatever is still owned. hold_unchanged opens the file read-only without following links and
 * compares it chunk by chunk against the expected bytes.
 */
#include "platform/system/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

namespace corvan::system {
namespace {

// Takes the error number as a parameter, so calls made after the failure cannot change the
// message.
std::unexpected<Error> system_failure(int error) {
  return fail(std::error_code(error, std::generic_category()).message());
}

// The handle here only ever holds an int descriptor or -1, so the narrowing loses nothing.
int descriptor(std::intptr_t handle) {
  return static_cast<int>(handle);
}

}  // namespace

Result<bool> create_private_folder(const std::filesystem::path& path) {
  // mkdir fails with EEXIST for anything already there, a symbolic link included, so a folder made
  // here is always new and ours.
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  if (errno == EEXIST) return false;
  return system_failure(errno);
}

Result<NewFile> NewFile::create(const std::filesystem::path& path) {
  // O_CREAT|O_EXCL fails on any existing name, a symbolic link included; 0600 can only lose bits
  // to the umask.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return system_failure(errno);
  return NewFile(fd);
}

NewFile::NewFile(NewFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

// The descriptor already owned is closed before the other one is taken; a self-move leaves the
// object as it was.
NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(descriptor(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

NewFile::~NewFile() {
  if (handle_ >= 0) ::close(descriptor(handle_));
}

Result<void> NewFile::write(std::span<const std::uint8_t> bytes) {
  // After close() or a move the handle is -1, so a later write reports EBADF.
  if (handle_ < 0) return system_failure(EBADF);
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor(handle_), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return system_failure(errno);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

Result<void> NewFile::close() {
  if (handle_ < 0) return system_failure(EBADF);
  // The handle becomes -1 before the result is known, so the destructor never closes it again;
  // EINTR counts as success because retrying close could close a descriptor reused meanwhile.
  const int result = ::close(descriptor(std::exchange(handle_, -1)));
  if (result != 0 && errno != EINTR) return system_failure(errno);
  return {};
}

Result<HeldFile> HeldFile::hold_unchanged(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return system_failure(errno);
  // Wrapping the descriptor at once means every early return below closes it.
  HeldFile held(fd);
  std::vector<std::uint8_t> buffer(1024 * 1024);
  std::span<const std::uint8_t> expected = bytes;
  for (;;) {
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return system_failure(errno);
    }
    if (count == 0) break;
    const auto length = static_cast<std::size_t>(count);
    // Expecting 5 bytes, a 6-byte read fails here; a 3-byte file passes here, then fails below
    // with 2 bytes still expected.
    if (length > expected.size() || !std::equal(buffer.begin(), buffer.begin() + count, expected.begin())) {
      return fail("the file " + path.string() + " does not hold the bytes written to it");
    }
    expected = expected.subspan(length);
  }
  if (!expected.empty()) return fail("the file " + path.string() + " does not hold the bytes written to it");
  return held;
}

HeldFile::HeldFile(HeldFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(descriptor(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

HeldFile::~HeldFile() {
  if (handle_ >= 0) ::close(descriptor(handle_));
}

}  // namespace corvan::system
