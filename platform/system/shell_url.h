// The text of a URL as it may be handed to the system's handler for its scheme.
//
// Windows puts the URL into the registered handler's command line as plain text, in place of "%1"
// (a mail program registered as `mail.exe /m "%1"`): a space, a double quote or a backslash in the
// URL would end the quoted argument early and smuggle switches or file names into the handler, and
// the shell characters <, >, ^, ` and | mean something to a handler that runs through cmd.exe. The URL
// Standard keeps spaces and quotes in the opaque path of mailto: and tel: URLs, so every URL goes
// through this gate before it reaches the system: those characters, controls and non-ASCII bytes are
// percent-encoded (the URL's meaning stays the same), and a URL too long for a command line is
// refused.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvan::system {

// Longer URLs are not handed over (the result, after encoding, may have at most this many characters).
inline constexpr std::size_t max_handed_url_length = 2048;

// The URL with space, ", <, >, \, ^, `, |, the controls (0x00 to 0x1F, 0x7F) and every byte from
// 0x80 on written as %XX (upper-case hex); none when the result would be longer than
// max_handed_url_length.
std::optional<std::string> url_for_system_handler(std::string_view url);

}  // namespace corvan::system
