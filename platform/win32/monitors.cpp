/*
 * Builds monitor records: attached_monitors first collects every handle, then reads each through
 * monitor_record. Any one unreadable monitor fails the whole list.
 */
#include "platform/win32/monitors.h"

#include <shellscalingapi.h>

#include <string_view>

#include "platform/system/win32/wide_text.h"
#include "support/try.h"

namespace corvan::host::win32 {

Result<Monitor> monitor_record(HMONITOR monitor) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(monitor, &info)) return fail("cannot read a monitor's rectangle");
  UINT dpi_x = 0, dpi_y = 0;
  double scale = 1.0;
  // A failed DPI query or a zero DPI keeps the scale at 1.0; for example, 144 dpi gives 144 / 96 =
  // 1.5.
  if (SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) && dpi_x != 0) {
    scale = static_cast<double>(dpi_x) / dpi_of_scale_1;
  }
  // rcMonitor is the monitor's whole rectangle, taskbar included, not its work area.
  const RECT& area = info.rcMonitor;
  return Monitor{.name = system::utf8_of(std::wstring_view(info.szDevice)),
                 .position = {area.left, area.top},
                 .size = {static_cast<std::uint32_t>(area.right - area.left),
                          static_cast<std::uint32_t>(area.bottom - area.top)},
                 .scale_factor = scale};
}

Result<std::vector<Monitor>> attached_monitors() {
  std::vector<HMONITOR> handles;
  // A captureless lambda converts to the enumeration callback pointer. The vector travels through
  // the LPARAM, and returning TRUE keeps the enumeration going.
  const auto collect = [](HMONITOR monitor, HDC, LPRECT, LPARAM found) -> BOOL {
    reinterpret_cast<std::vector<HMONITOR>*>(found)->push_back(monitor);
    return TRUE;
  };
  if (!EnumDisplayMonitors(nullptr, nullptr, collect, reinterpret_cast<LPARAM>(&handles))) {
    return fail("cannot list the monitors");
  }
  std::vector<Monitor> monitors;
  for (HMONITOR handle : handles) {
    auto record = TRY(monitor_record(handle));
    monitors.push_back(std::move(record));
  }
  return monitors;
}

}  // namespace corvan::host::win32
