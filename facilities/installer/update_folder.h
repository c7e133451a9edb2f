// The new temporary folder an update's installer is written to:
//   <temp directory>/<application name>-<version>-updater-<six random letters and digits>
// created private to the user (mode 0700); when the name is taken, another suffix is drawn.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "support/error.h"

namespace corvan::installer {

inline constexpr std::size_t folder_suffix_length = 6;
// Names tried before giving up on a temporary directory full of taken names.
inline constexpr int folder_name_attempts = 64;

// A uniformly drawn number below `upper`.
using UniformRandom = std::function<std::uint32_t(std::uint32_t upper)>;

// libsodium's randombytes_uniform: unpredictable, so another user cannot guess the next name.
std::uint32_t sodium_uniform_random(std::uint32_t upper);

// Six characters drawn from A-Z, a-z and 0-9.
std::string random_folder_suffix(const UniformRandom& uniform);

// Creates the folder inside temp_directory. The name's parts come from the package name and the
// offered version; a name that is not one plain path component is refused. Fails with the system's
// message when the folder cannot be created.
Result<std::filesystem::path> create_update_folder(const std::filesystem::path& temp_directory,
                                                   std::string_view app_name, std::string_view version,
                                                   const std::function<std::string()>& next_suffix);

// Whether the text can stand as one file or folder name: not empty, not "." or "..", and without "/",
// "\", ":" or control characters.
bool is_plain_file_name(std::string_view name);

}  // namespace corvan::installer
