// What the host's webview and its web-process extension (web_extension/) tell each other about
// main-frame navigations. Both sides include this header; it holds names only.
//
// The UI process sees every navigation before its first request leaves, but cannot tell the main
// frame's from a frame's inside the page; the web process sees each request as it leaves and can tell
// the main frame's document requests. So:
//   1. A navigation the policy refuses is announced to the page's web process (refuse_message, the URL
//      as a string), and the navigation goes on only once the extension has acknowledged it.
//   2. When the main frame's document request for a refused URL is about to leave (the first request
//      of the navigation or a redirect hop), the extension stops it before it leaves and tells the view
//      (refused_message): only then is the URL handed on. A frame inside the page loads it as usual.
//   3. When the main frame's first document request of an allowed navigation leaves, the extension
//      tells the view (started_message), so the page counts as loading from then on.
#pragma once

#include <string_view>

namespace corvan::host::gtk::navigation_guard {

inline constexpr std::string_view refuse_message = "corvan-navigation:refuse";
inline constexpr std::string_view refused_message = "corvan-navigation:refused";
inline constexpr std::string_view started_message = "corvan-navigation:started";

// The first request of a refused main-frame navigation is sent here instead: the local content
// scheme fails it with the error below, so the navigation ends without a request having left and
// without replacing the document shown. (A request dropped outright would show an empty document.)
inline constexpr std::string_view refused_request_path = "/.refused-navigation";
inline constexpr std::string_view refused_error_domain = "corvan-refused-navigation";

// The folder, beside the module that holds the host, that holds the extension and nothing else.
inline constexpr std::string_view extension_folder_name = "corvan-web-extension";

}  // namespace corvan::host::gtk::navigation_guard
