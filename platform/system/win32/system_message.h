// The system's own message for a Windows error code.
#pragma once

#include <windows.h>

#include <string>

namespace corvan::system::win32 {

// The system's message for the code (FormatMessageW, without its line break), or "Windows error N"
// when the system has none.
std::string system_message(DWORD code);

}  // namespace corvan::system::win32
