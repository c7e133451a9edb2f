// Bringing the main window to the user: used when a second start hands over to the running instance and
// when a sign-in callback arrives.
#pragma once

#include <string_view>

#include "platform/host.h"

namespace corvan {

// The label of the shell's only window; every part that acts on the main window finds it by this label.
inline constexpr std::string_view main_window_label = "main";

namespace single_instance {

// Finds the window labelled "main" and un-minimises, shows and focuses it. Each step is attempted even
// when an earlier one failed, and every failure is dropped: bringing the window forward is best effort.
// Does nothing when there is no main window. Main thread only.
void focus_main_window(host::Host& host);

}  // namespace single_instance
}  // namespace corvan
