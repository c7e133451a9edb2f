// The per-user folders Windows names by known-folder identifiers.
#pragma once

#include <windows.h>

#include <filesystem>

#include "support/error.h"

namespace corvan::host::win32 {

// The folder's path (SHGetKnownFolderPath); Windows' error when it has none for this user.
Result<std::filesystem::path> known_folder(const GUID& folder);

}  // namespace corvan::host::win32
