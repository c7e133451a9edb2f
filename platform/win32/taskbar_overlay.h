// The badge on a window's taskbar button: ITaskbarList3's overlay icon.
#pragma once

#include <windows.h>

#include "support/error.h"

namespace corvan::host::win32 {

// Shows the icon over the window's taskbar button (a null icon removes it), with no accessibility
// description. A taskbar-list object is made for the call and released after it; the taskbar keeps its
// own copy of the icon. COM must have been initialised on the calling thread.
Result<void> set_taskbar_overlay(HWND window, HICON icon);

}  // namespace corvan::host::win32
