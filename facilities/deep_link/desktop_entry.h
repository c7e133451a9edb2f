// The desktop entry that makes the program the handler of its URL schemes on Linux desktops (the
// Desktop Entry Specification, version 1.5): an application entry, hidden from menus, whose Exec line
// starts the program with the URL.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "support/error.h"

namespace corvan::deep_link {

// A value of type string: backslash, line feed, tab and carriage return written as \\, \n, \t, \r.
// Fails for text that is not UTF-8 or that holds another control character, which a desktop entry
// cannot carry.
Result<std::string> desktop_string_value(std::string_view text);

// One argument of an Exec line: always in double quotes, with ", `, $ and \ escaped by a backslash and
// % doubled, then written as a string value (so a backslash in the path becomes four).
Result<std::string> exec_argument(std::string_view argument);

// "x-scheme-handler/<scheme>".
std::string scheme_mime_type(std::string_view scheme);

struct SchemeHandlerEntry {
  std::string identifier;
  std::filesystem::path executable;
  std::filesystem::path icon;
};

// The entry's text:
//   [Desktop Entry]
//   Type=Application
//   Name=URL:<identifier> protocol
//   Icon=<icon>
//   Exec="<executable>" %u
//   MimeType=x-scheme-handler/<scheme>;...
//   NoDisplay=true
Result<std::string> scheme_handler_entry(const SchemeHandlerEntry& entry,
                                         std::span<const std::string> schemes);

}  // namespace corvan::deep_link
