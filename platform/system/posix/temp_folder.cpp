#include "platform/system/temp_folder.h"

#include <cstdlib>
#include <system_error>

namespace corvan::system {

// Uses TMPDIR when it is set and non-empty, else /tmp, made absolute against the working
// directory; when that fails, the path is returned as found.
Result<std::filesystem::path> user_temp_folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::filesystem::path directory =
      tmpdir != nullptr && *tmpdir != '\0' ? std::filesystem::path(tmpdir) : "/tmp";
  std::error_code error;
  auto absolute = std::filesystem::absolute(directory, error);
  return error ? directory : absolute;
}

}  // namespace corvan::system
