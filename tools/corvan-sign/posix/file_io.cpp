/*
 * Implements the signer's file helpers on POSIX: reads go to the shared bounded reader, and a
 * write creates a fresh file exclusively, without following a final link, then sets the mode,
 * writes everything, syncs and closes.
 */
#include "corvan-sign/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/read_file.h"

namespace corvan::sign {
namespace {

Error system_error(std::string_view what, const std::filesystem::path& path) {
  return Error{std::string(what) + " " + path.string() + ": " + std::strerror(errno)};
}

}  // namespace

Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t max_bytes) {
  return read_file(path, max_bytes);
}

Result<void> write_new_file(const std::filesystem::path& path, std::string_view content,
                            std::filesystem::perms permissions, Existing existing) {
  // For replace, a missing file is no error; any other unlink failure stops before anything is
  // created.
  if (existing == Existing::replace && ::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(system_error("cannot replace", path));
  }
  const auto mode = static_cast<mode_t>(permissions);
  // O_EXCL makes creation fail if a file or link appeared at the path after the unlink.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) {
    if (errno == EEXIST) return fail(path.string() + " already exists (use -f to replace it)");
    return std::unexpected(system_error("cannot create", path));
  }
  bool ok = ::fchmod(fd, mode) == 0;
  while (ok && !content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      ok = false;
      break;
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  if (ok) ok = ::fsync(fd) == 0;
  const int saved_errno = errno;
  const bool closed = ::close(fd) == 0;
  if (!ok || !closed) {
    // If the write failed, the errno saved before close is restored, so the message names that
    // failure and not close's.
    errno = ok ? errno : saved_errno;
    Error error = system_error("cannot write", path);
    ::unlink(path.c_str());
    return std::unexpected(error);
  }
  return {};
}

}  // namespace corvan::sign
