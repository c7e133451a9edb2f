#include "platform/win32/title_bar_theme.h"

#include <dwmapi.h>

#include "platform/win32/error_text.h"

namespace corvan::host::win32 {

namespace {

// The first build that reads the attribute as 20.
constexpr std::uint32_t first_build_of_attribute_20 = 18986;
constexpr std::uint32_t attribute_before_18986 = 19;
constexpr std::uint32_t attribute_from_18986 = 20;

using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);

}  // namespace

std::uint32_t dark_mode_attribute(std::uint32_t windows_build) {
  return windows_build < first_build_of_attribute_20 ? attribute_before_18986 : attribute_from_18986;
}

std::uint32_t windows_build_number() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return 0;
  // ntdll exports the function without an import library in mingw; it is looked up by name.
  auto rtl_get_version = reinterpret_cast<RtlGetVersionFunction>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  if (rtl_get_version == nullptr) return 0;
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof(version);
  if (rtl_get_version(&version) != 0) return 0;
  return version.dwBuildNumber;
}

Result<void> apply_title_bar_theme(HWND window, Theme theme) {
  static const std::uint32_t attribute = dark_mode_attribute(windows_build_number());
  const BOOL dark = theme == Theme::dark ? TRUE : FALSE;
  const HRESULT result = DwmSetWindowAttribute(window, attribute, &dark, sizeof(dark));
  if (FAILED(result)) {
    return fail("the window manager refused the title bar theme: " + hresult_text(result));
  }
  // Windows 10 paints the title bar in its new colours only when the frame is next drawn (at the next
  // activation, say): the frame is recomputed and drawn now.
  SetWindowPos(
      window, nullptr, 0, 0, 0, 0,
      SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  RedrawWindow(window, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
  return {};
}

}  // namespace corvan::host::win32
