// The user's folder for temporary files.
#pragma once

#include <filesystem>

#include "support/error.h"

namespace corvan::system {

// Absolute. POSIX: TMPDIR when it is set and not empty, else /tmp. Windows: the user's temporary
// folder as GetTempPath2W reports it (GetTempPathW where the system predates it): TMP, TEMP or
// USERPROFILE, else the Windows folder. Fails only when the system cannot tell.
Result<std::filesystem::path> user_temp_folder();

}  // namespace corvan::system
