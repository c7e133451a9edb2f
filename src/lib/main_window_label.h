// The label of the shell's only window. Every part that acts on the main window (page events, host
// messages, bringing it forward, the window itself) finds it by this label.
#pragma once

#include <string_view>

namespace corvan {

inline constexpr std::string_view main_window_label = "main";

}  // namespace corvan
