// The page-side scripts of the WebView2 host, compiled in as text.
#pragma once

#include <string_view>

namespace corvan::host::win32 {

// Defines window.__CORVAN_INVOKE__ over window.chrome.webview's message port (invoke_entry.js).
std::string_view invoke_entry_script();

}  // namespace corvan::host::win32
