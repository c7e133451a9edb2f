// Reading a whole file into memory, the counterpart of atomic_file's replacement. The size limit is
// checked against the bytes actually read, so a file that grows while it is read (or reports no size,
// as /proc files do) cannot make the reader hold more than the limit.
#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "support/error.h"

namespace corvan {

inline constexpr std::size_t no_size_limit = std::numeric_limits<std::size_t>::max();

// The file's bytes. Fails when it cannot be opened (a missing file included) or read, or when it holds
// more than max_bytes.
Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes = no_size_limit);

// The same, except that a file that does not exist is none rather than a failure.
Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& path,
                                                        std::size_t max_bytes = no_size_limit);

}  // namespace corvan
