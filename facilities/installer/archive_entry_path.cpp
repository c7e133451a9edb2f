#include "installer/archive_entry_path.h"

namespace corvan::installer {
namespace {

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

std::unexpected<Error> refused(std::string_view name, std::string_view why) {
  return fail("archive entry `" + std::string(name) + "` refused: " + std::string(why));
}

}  // namespace

Result<ArchiveEntryPath> archive_entry_path(std::string_view name) {
  if (name.empty()) return refused(name, "empty name");
  if (is_separator(name.front())) return refused(name, "absolute path");
  ArchiveEntryPath path;
  path.is_directory = is_separator(name.back());
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const std::string_view component = name.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") return refused(name, "it leads out of the folder");
    for (const char c : component) {
      const auto byte = static_cast<unsigned char>(c);
      if (c == ':') return refused(name, "drive or stream name");
      if (byte < 0x20 || byte == 0x7F) return refused(name, "control character in the name");
    }
    path.components.emplace_back(component);
  }
  if (path.components.empty()) return refused(name, "it names the folder itself");
  return path;
}

}  // namespace corvan::installer
