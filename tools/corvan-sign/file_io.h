// Small file helpers of the signer: bounded reads, and writes that never follow a link and, for secret
// keys, create the file private to its owner.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/error.h"

namespace corvan::sign {

// The whole file, refused when larger than `max_bytes`.
Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t max_bytes);

enum class Existing { refuse, replace };

// Writes `content` to a new file with `permissions` (the umask may only remove bits, and fchmod
// sets them exactly). With Existing::refuse an existing file is an error; with Existing::replace it is
// removed first, so its old permissions never carry over.
Result<void> write_new_file(const std::filesystem::path& path, std::string_view content,
                            std::filesystem::perms permissions, Existing existing);

}  // namespace corvan::sign
