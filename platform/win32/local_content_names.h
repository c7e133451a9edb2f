// Where the Windows host serves the shell's built-in pages: the reserved host name "corvan.localhost"
// over http (names under ".localhost" never leave the machine), at http://corvan.localhost/<path>.
#pragma once

#include <string_view>

namespace corvan::host::win32 {

inline constexpr std::string_view local_content_scheme = "http";
inline constexpr std::string_view local_content_host_name = "corvan.localhost";

}  // namespace corvan::host::win32
