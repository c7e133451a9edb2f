// Whether a window found by the instance names belongs to a running copy of this very program. Any
// program on the desktop can create a window of that class and name (before Corvan starts or while it
// runs); a later start must hand its command line, which may hold a sign-in code, and the right to take
// the foreground only to the real instance.
#pragma once

#include <windows.h>

namespace corvan::single_instance {

// True when the window's process runs as this process's user, at an integrity level no lower than
// this process's, from the same program file (QueryFullProcessImageNameW, compared without regard to
// case). False when any of it cannot be read.
bool owned_by_this_program(HWND window);

}  // namespace corvan::single_instance
