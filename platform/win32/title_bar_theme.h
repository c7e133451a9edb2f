// The title bar's dark or light look, through the Desktop Window Manager's immersive dark-mode attribute.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/host.h"

namespace corvan::host::win32 {

// The attribute's number: 20 from Windows 10 build 18986 on, 19 on the builds before (where it was
// introduced under that number).
std::uint32_t dark_mode_attribute(std::uint32_t windows_build);

// The build number of the running Windows, from RtlGetVersion: GetVersionExW reports what the program's
// manifest declares support for rather than the system's own version. 0 when it cannot be read.
std::uint32_t windows_build_number();

// Sets the attribute for the window (TRUE: dark, FALSE: light) and redraws its frame at once; the DWM's
// error when it refuses.
Result<void> apply_title_bar_theme(HWND window, Theme theme);

}  // namespace corvan::host::win32
