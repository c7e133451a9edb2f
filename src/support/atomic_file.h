// Replacing a file so that readers, a crash or a full disk never see it half written: the new content
// goes to a temporary file in the same directory, is flushed to the disk, and is then renamed over the
// old file in one step.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "support/error.h"

namespace corvan {

// Writes `content` to `path`, replacing any file there. The directory must exist. On failure the old
// file is untouched and no temporary file is left behind.
Result<void> replace_file_atomically(const std::filesystem::path& path, std::string_view content,
                                     mode_t mode = 0644);

}  // namespace corvan
