// UTF-8 ⇄ UTF-16 for the Windows API's wide-character functions. Windows only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvan::system {

// UTF-8 to UTF-16; ill-formed UTF-8 sequences become U+FFFD.
std::wstring wide_of(std::string_view utf8);

// UTF-8 to UTF-16, or none when the text is not valid UTF-8 (nothing is replaced): for names and
// addresses handed to the system, where a replaced character would name something else.
std::optional<std::wstring> strict_wide_of(std::string_view utf8);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string utf8_of(std::wstring_view wide);

// UTF-16 to UTF-8, or none when the text holds an unpaired surrogate (is not valid Unicode).
std::optional<std::string> strict_utf8_of(std::wstring_view wide);

}  // namespace corvan::system
