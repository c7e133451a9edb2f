// Where the single-instance objects live: an instance lock file "<identifier>-sim" and a Unix-domain
// socket "<identifier>-siw", both in a directory that only the user can enter, so that no other user
// can take the lock, listen in place of the running instance or reach its socket.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.h"

namespace corvan::single_instance {

inline constexpr std::string_view lock_suffix = "-sim";
inline constexpr std::string_view socket_suffix = "-siw";

struct InstancePaths {
  std::filesystem::path lock_file;
  std::filesystem::path socket;
};

// The two paths for the identifier (used alone, with no version, so every version finds the others).
// Fails for an identifier that could name anything outside the directory.
Result<InstancePaths> instance_paths(const std::filesystem::path& directory, std::string_view identifier);

// Makes sure `directory` is a directory of the effective user that only this user can enter: created
// with mode 0700 when missing; an existing one must be a real directory (not a symbolic link) owned by
// the user, and loses any group or other permission bits.
Result<void> ensure_private_directory(const std::filesystem::path& directory);

// The directory for the instance objects: $XDG_RUNTIME_DIR when it is set to an absolute path of a
// directory that belongs to the user and is closed to everyone else (as the base directory conventions
// require of it); otherwise "<fallback_root>/corvan-<uid>", made private with ensure_private_directory.
Result<std::filesystem::path> instance_directory(const std::optional<std::string>& xdg_runtime_dir,
                                                 const std::filesystem::path& fallback_root = "/tmp");

}  // namespace corvan::single_instance
