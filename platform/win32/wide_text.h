// Text between the shell (UTF-8) and the Windows API (UTF-16), in one place for the whole host.
#pragma once

#include <string>
#include <string_view>

#include "support/error.h"

namespace corvan::host::win32 {

// UTF-16 for a Windows API call; fails for text that is not valid UTF-8 (nothing is replaced).
Result<std::wstring> wide_from_utf8(std::string_view utf8);

// UTF-8 of text the Windows API gave; unpaired surrogates become U+FFFD.
std::string utf8_from_wide(std::wstring_view wide);

}  // namespace corvan::host::win32
