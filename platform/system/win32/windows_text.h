// UTF-8 and UTF-16 text at the Windows API's edge, and the system's own message for an error code.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace corvan::system::win32 {

std::wstring wide_of(std::string_view utf8);
std::string utf8_of(std::wstring_view wide);

// The system's message for the code (FormatMessageW, without its line break), or "Windows error N"
// when the system has none.
std::string system_message(DWORD code);

}  // namespace corvan::system::win32
