// Bringing the main window to the user: used when a second start hands over to the running instance and
// when a sign-in callback arrives.
#pragma once

#include "lib/main_window_label.h"
#include "platform/host.h"

namespace corvan::single_instance {

// Finds the window labelled "main" and un-minimises, shows and focuses it. Each step is attempted even
// when an earlier one failed, and every failure is dropped: bringing the window forward is best effort.
// Does nothing when there is no main window. Main thread only.
void focus_main_window(host::Host& host);

}  // namespace corvan::single_instance
