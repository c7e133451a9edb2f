#include "single_instance/posix/instance_location.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "single_instance/posix/unique_fd.h"
#include "support/try.h"

namespace corvan::single_instance {
namespace {

std::string system_error_text(int error) {
  return std::strerror(error);
}

bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Opens the directory itself, never a symbolic link in its place.
Result<UniqueFd> open_directory(const std::filesystem::path& directory) {
  UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    return fail("cannot open " + directory.string() + ": " + system_error_text(errno));
  }
  return fd;
}

}  // namespace

Result<InstancePaths> instance_paths(const std::filesystem::path& directory, std::string_view identifier) {
  if (!is_plain_file_name(identifier)) return fail("the identifier cannot name a file");
  return InstancePaths{
      .lock_file = directory / (std::string(identifier) + std::string(lock_suffix)),
      .socket = directory / (std::string(identifier) + std::string(socket_suffix)),
  };
}

Result<void> ensure_private_directory(const std::filesystem::path& directory) {
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail("cannot create " + directory.string() + ": " + system_error_text(errno));
  }
  auto fd = TRY(open_directory(directory));
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return fail("cannot inspect " + directory.string());
  if (status.st_uid != ::geteuid()) return fail(directory.string() + " belongs to another user");
  if ((status.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) {
    return fail("cannot close " + directory.string() + " to other users: " + system_error_text(errno));
  }
  return {};
}

Result<std::filesystem::path> instance_directory(const std::optional<std::string>& xdg_runtime_dir,
                                                 const std::filesystem::path& fallback_root) {
  if (xdg_runtime_dir && !xdg_runtime_dir->empty() && xdg_runtime_dir->front() == '/') {
    const std::filesystem::path runtime(*xdg_runtime_dir);
    if (auto fd = open_directory(runtime)) {
      struct stat status {};
      if (::fstat(fd->get(), &status) == 0 && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0) {
        return runtime;
      }
    }
  }
  std::filesystem::path fallback = fallback_root / ("corvan-" + std::to_string(::geteuid()));
  TRY(ensure_private_directory(fallback));
  return fallback;
}

}  // namespace corvan::single_instance
