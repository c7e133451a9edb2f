// Where the Linux host serves the shell's built-in pages: the custom scheme "corvan-app", at
// corvan-app://localhost/<path>. A header of its own, so the web-process extension shares the names
// without the host's other headers.
#pragma once

#include <string_view>

namespace corvan::host::gtk {

// The scheme of the local content origin. Never "corvan", which is the shell's deep-link scheme.
inline constexpr std::string_view local_content_scheme = "corvan-app";
// The only host name the scheme serves; pages live at corvan-app://localhost/<path>.
inline constexpr std::string_view local_content_host_name = "localhost";

}  // namespace corvan::host::gtk
