// The system's own message for a Windows error code.
#pragma once

#include <windows.h>

#include <string>

namespace corvan::system::win32 {

// The system's message for the code (FormatMessageW, without its line break), or "Windows error N"
// when the system has none. `messages` names a module whose own message table is searched first (e.g.
// winhttp.dll for its ERROR_WINHTTP_* codes).
std::string system_message(DWORD code, HMODULE messages = nullptr);

}  // namespace corvan::system::win32
