// Where the running program's file is, as the operating system reports it.
#pragma once

#include <filesystem>

#include "support/error.h"

namespace corvan::system {

// The absolute path of the running executable; the system's error when it cannot be told. On Windows a
// "\\?\" prefix is removed, so the path reads as the user would write it.
Result<std::filesystem::path> executable_path();

}  // namespace corvan::system
