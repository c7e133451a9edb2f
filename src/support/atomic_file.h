// Replacing a file so that readers, a crash or a full disk never see it half written: the new content
// goes to a temporary file in the same directory, is flushed to the disk, and is then renamed over the
// old file in one step.
#pragma once

#include <filesystem>
#include <string_view>

#include "support/error.h"

namespace corvan {

// Writes `content` to `path`, replacing any file there. The directory must exist. On failure the old
// file is untouched and no temporary file is left behind. `permissions` apply where the system has
// them (POSIX); Windows files take their folder's access rules.
Result<void> replace_file_atomically(
    const std::filesystem::path& path, std::string_view content,
    std::filesystem::perms permissions = std::filesystem::perms::owner_read |
                                         std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);

}  // namespace corvan
