/*
 * POSIX side of the start information: the arguments are argv exactly as given, and the working
 * directory comes from getcwd, read into a buffer that grows as needed.
 */
#include "platform/system/command_line.h"

#include <unistd.h>

#include <cerrno>

#include "support/text.h"

namespace corvan::system {

std::vector<std::string> program_arguments(int argc, char** argv) {
  if (argc <= 0 || argv == nullptr) return {};
  return std::vector<std::string>(argv, argv + argc);
}

std::string current_directory_text() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // The buffer doubles while getcwd reports ERANGE: 4096, 8192, and so on up to 2 MiB, the last
    // size tried before giving up.
    if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
  std::string directory = buffer.data();
  if (!text::is_valid_utf8(directory)) return {};
  return directory;
}

}  // namespace corvan::system
