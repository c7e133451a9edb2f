/*
 * Linux reports the executable through the /proc/self/exe link, whose target is read; when /proc
 * cannot be read, the error's message is returned.
 */
#include "platform/system/executable_path.h"

#include <system_error>

namespace corvan::system {

Result<std::filesystem::path> executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail("cannot read /proc/self/exe: " + error.message());
  return path;
}

}  // namespace corvan::system
