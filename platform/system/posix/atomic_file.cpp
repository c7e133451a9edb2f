/*
 * Replaces a file's whole content on POSIX by writing the new content to a uniquely named hidden
 * file in the same directory, setting its mode, flushing it and renaming it over the target, so a
 * reader finds either the old file or the complete new one. Each failure before the rename removes
 * the temporary file and reports the failed step with the system's message. The directory is then
 * flushed too, and a failure there is ignored.
 */
#include "support/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace corvan {
namespace {

// Reads errno, so it must be called before any other call that can change errno; where a failure
// path also unlinks, the message is built first.
std::string describe(std::string_view what, const std::filesystem::path& path) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

// write may take fewer bytes than asked, so the loop carries on from where it stopped, and it
// retries after EINTR.
bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

Result<void> replace_file_atomically(const std::filesystem::path& path, std::string_view content,
                                     std::filesystem::perms permissions) {
  // rename cannot move a file between file systems, so the temporary file goes beside the target;
  // a bare name such as "config.json" gives "./.config.json.XXXXXX".
  const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : ".";
  // mkstemp gives a name nobody else uses; the dot keeps the temporary file out of directory listings.
  std::string temporary = (directory / ("." + path.filename().string() + ".XXXXXX")).string();
  // mkostemp replaces the six X's inside the string itself, which is why it gets writable data();
  // O_CLOEXEC keeps the descriptor out of programs started later.
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return fail(describe("cannot create a temporary file beside", path));

  // Each caller builds its message with describe in the argument, which runs before close and
  // unlink can change errno.
  const auto abandon = [&](std::string message) -> Result<void> {
    ::close(fd);
    ::unlink(temporary.c_str());
    return fail(std::move(message));
  };
  // mkostemp creates the file with mode 0600, so the mode asked for is set explicitly before any
  // content is written.
  if (::fchmod(fd, static_cast<mode_t>(permissions)) != 0)
    return abandon(describe("cannot set the mode of the new", path));
  if (!write_all(fd, content)) return abandon(describe("cannot write the new", path));
  if (::fsync(fd) != 0) return abandon(describe("cannot flush the new", path));
  // close has released the descriptor even when it fails, so only the unlink is done here; abandon
  // would close it a second time.
  if (::close(fd) != 0) {
    ::unlink(temporary.c_str());
    return fail(describe("cannot close the new", path));
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string message = describe("cannot replace", path);
    ::unlink(temporary.c_str());
    return fail(message);
  }
  // The rename itself reaches the disk with the directory.
  if (const int directory_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      directory_fd >= 0) {
    ::fsync(directory_fd);
    ::close(directory_fd);
  }
  return {};
}

}  // namespace corvan
