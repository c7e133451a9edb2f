// Where a ZIP entry may be written: a name from the archive becomes a path inside the extraction folder,
// or is refused. Archives are outside input, so no entry may reach outside the folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace corvan::installer {

struct ArchiveEntryPath {
  std::vector<std::string> components;  // folder names, then the entry's own name; never empty
  bool is_directory = false;            // the name ends with a separator
};

// Both "/" and "\" separate components (archives made on Windows use either). Empty and "."
// components are skipped. Refused, with an error naming the entry: an empty name or one that names
// the folder itself, an absolute name (leading separator), a ".." component, and a component holding
// ":" (a drive letter or a Windows data stream) or a control character.
Result<ArchiveEntryPath> archive_entry_path(std::string_view name);

}  // namespace corvan::installer
