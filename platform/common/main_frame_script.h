// Document-start scripts meant for the main frame alone, for engines (WebView2) that inject them into
// every frame: each is wrapped in the guard of main_frame_only.js (compiled in as text), which runs it
// only where the window is the top one.
#pragma once

#include <string>
#include <string_view>

namespace corvan::host {

// The marker line of main_frame_only.js that the script replaces.
inline constexpr std::string_view main_frame_script_marker = "/*@corvan-main-frame-script@*/";

// The script inside the guard, unchanged and on lines of its own (so a final line comment of the
// script cannot swallow the guard's closing brace).
std::string main_frame_only(std::string_view script);

}  // namespace corvan::host
