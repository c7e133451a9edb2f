// The monitors attached now, with their rectangles on the virtual screen in physical pixels.
#pragma once

#include <windows.h>

#include <vector>

#include "platform/host.h"

namespace corvan::host::win32 {

// Windows' own scale: 96 dots per inch is a scale factor of 1.
inline constexpr double dpi_of_scale_1 = 96.0;

Result<std::vector<Monitor>> attached_monitors();

// The monitor's record: its device name ("\\.\DISPLAY1") as UTF-8, its whole rectangle and its
// effective scale.
Result<Monitor> monitor_record(HMONITOR monitor);

}  // namespace corvan::host::win32
