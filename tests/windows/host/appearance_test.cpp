// The title bar theme, the taskbar overlay, the host's folders, its local content origin and its
// UTF-8/UTF-16 conversions.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "platform/system/win32/wide_text.h"
#include "platform/win32/title_bar_theme.h"

// The import slot through which this program's calls of DwmSetWindowAttribute go (dwmapi.h declares
// the function imported); the title bar test points it at a recorder.
using DwmSetWindowAttributeFunction = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
// Declared extern "C" so the name refers to the unmangled import slot symbol.
extern "C" DwmSetWindowAttributeFunction __imp_DwmSetWindowAttribute;

namespace corvan::host::win32::testing {
namespace {

// Builds up to 18985, and the unknown build 0, map to attribute 19; from 18986 on, the attribute
// is 20.
TEST(Win32TitleBarTheme, AttributeFollowsTheWindowsBuild) {
  struct Case {
    std::uint32_t build;
    std::uint32_t attribute;
  };
  for (const Case& c : {Case{0, 19}, Case{17763, 19}, Case{18362, 19}, Case{18985, 19}, Case{18986, 20},
                        Case{19045, 20}, Case{22631, 20}}) {
    EXPECT_EQ(dark_mode_attribute(c.build), c.attribute) << c.build;
  }
}

// The build as the registry records it: a source apart from RtlGetVersion.
std::uint32_t registry_build() {
  // size is in bytes, as RegGetValueW expects. A failed read returns 0, which the comparison below
  // then shows as a mismatch.
  wchar_t text[32]{};
  DWORD size = sizeof(text);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                   L"CurrentBuildNumber", RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS) {
    return 0;
  }
  return static_cast<std::uint32_t>(std::wcstoul(text, nullptr, 10));
}

// The build is compared against the registry's value, which comes from a source other than the one
// windows_build_number reads.
TEST(Win32TitleBarTheme, ReadsTheSystemsOwnBuildNumber) {
  const std::uint32_t build = windows_build_number();
  EXPECT_GT(build, 0u);
  EXPECT_EQ(build, registry_build());
}

// Every DwmSetWindowAttribute call of this test program once record_dwm_attributes() has run, as the
// window manager received it. Wine's window manager keeps no attribute to read back, so the program's
// import of the function is pointed here: each call is recorded and succeeds.
struct DwmAttributeCall {
  HWND window;
  DWORD attribute;
  std::optional<BOOL> value;  // none when the value is not a BOOL
  bool window_visible;        // whether the window was showing when it was set
};

// A function-local static exists before the first recorded call, whatever the order in which
// globals are initialised.
std::vector<DwmAttributeCall>& dwm_attribute_calls() {
  static std::vector<DwmAttributeCall> calls;
  return calls;
}

// The value is captured only when its size matches BOOL. Visibility is read at call time, and S_OK
// is returned, so the code under test sees success.
HRESULT WINAPI record_dwm_set_window_attribute(HWND window, DWORD attribute, LPCVOID value, DWORD size) {
  std::optional<BOOL> flag;
  if (value != nullptr && size == sizeof(BOOL)) flag = *static_cast<const BOOL*>(value);
  dwm_attribute_calls().push_back({window, attribute, flag, IsWindowVisible(window) != FALSE});
  return S_OK;
}

bool record_dwm_attributes() {
  // The static initialiser patches the slot once per process. The slot is made writable for the
  // swap, and its old protection is then put back; if it cannot be made writable, false is
  // returned and the slot is left unchanged.
  static const bool patched = [] {
    DWORD protection = 0;
    if (!VirtualProtect(&__imp_DwmSetWindowAttribute, sizeof(void*), PAGE_READWRITE, &protection))
      return false;
    __imp_DwmSetWindowAttribute = &record_dwm_set_window_attribute;
    VirtualProtect(&__imp_DwmSetWindowAttribute, sizeof(void*), protection, &protection);
    return true;
  }();
  return patched;
}

// Frame recalculations of the window under test (WM_NCCALCSIZE), which a frame change asks for.
LONG frame_recalculations = 0;
// The replaced window procedure is kept so the counter can forward every message to it.
WNDPROC window_procedure_before = nullptr;
LRESULT CALLBACK count_frame_recalculations(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCALCSIZE) ++frame_recalculations;
  return CallWindowProcW(window_procedure_before, window, message, wparam, lparam);
}

// The recorder is shared by every window in the program, so calls are filtered to one handle.
std::vector<DwmAttributeCall> calls_for(HWND window) {
  std::vector<DwmAttributeCall> found;
  for (const DwmAttributeCall& call : dwm_attribute_calls())
    if (call.window == window) found.push_back(call);
  return found;
}

// Each window must get exactly one attribute call while still hidden. Then each of four theme
// changes, including a repeated dark, must set the attribute again and cause at least one more
// frame recalculation.
TEST(Win32TitleBarTheme, DarkIsTrueAndLightFalseFromCreationOnAndTheFrameIsRedrawn) {
  ASSERT_TRUE(record_dwm_attributes());
  const DWORD attribute = dark_mode_attribute(windows_build_number());
  auto shell_host = make_host();
  ASSERT_TRUE(shell_host);
  run_in_loop(*shell_host, [attribute](Host& host) {
    for (const Theme created : {Theme::dark, Theme::light}) {
      const bool dark = created == Theme::dark;
      SCOPED_TRACE(dark ? "created dark" : "created light");
      auto options = test_window(dark ? "dark" : "light");
      options.theme = created;
      auto window = host.create_window(options);
      ASSERT_TRUE(window);
      HWND handle = handle_of(**window);
      auto calls = calls_for(handle);
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].attribute, attribute);
      EXPECT_EQ(calls[0].value, std::optional<BOOL>(dark ? TRUE : FALSE));
      EXPECT_FALSE(calls[0].window_visible) << "the title bar is themed before the window first shows";

      // The counting procedure is installed only after creation, so recalculations during creation
      // are not counted.
      window_procedure_before = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&count_frame_recalculations)));
      for (const Theme theme : {Theme::light, Theme::dark, Theme::dark, Theme::light}) {
        const LONG recalculated = frame_recalculations;
        const auto set = (*window)->set_theme(theme);
        ASSERT_TRUE(set) << set.error().message;
        calls = calls_for(handle);
        EXPECT_EQ(calls.back().attribute, attribute);
        EXPECT_EQ(calls.back().value, std::optional<BOOL>(theme == Theme::dark ? TRUE : FALSE));
        EXPECT_GT(frame_recalculations, recalculated) << "the frame is drawn anew at once";
      }
      // The original procedure is put back before the window goes out of scope.
      SetWindowLongPtrW(handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(window_procedure_before));
    }
  });
}

// The size of an icon's colour bitmap.
SIZE icon_size(HICON icon) {
  // GetIconInfo creates both bitmaps for the caller, so both are deleted after the size is read. A
  // null icon or a failed call gives 0 by 0.
  ICONINFO info{};
  if (icon == nullptr || !GetIconInfo(icon, &info)) return SIZE{0, 0};
  BITMAP bitmap{};
  GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return SIZE{bitmap.bmWidth, bitmap.bmHeight};
}

TEST(Win32Window, IconIsTheImageLargeAndTheSystemsSmallIconSizeInTheTitleBar) {
  auto shell_host = make_host();
  ASSERT_TRUE(shell_host);
  run_in_loop(*shell_host, [](Host& host) {
    // At both 32 and 48, the large icon keeps the image's side, while the title bar icon takes the
    // system's small icon metrics.
    for (const std::uint32_t side : {32u, 48u}) {
      SCOPED_TRACE(side);
      auto options = test_window("icon" + std::to_string(side));
      options.icon =
          Image{.width = side, .height = side, .rgba = std::vector<std::uint8_t>(side * side * 4, 200)};
      auto window = host.create_window(options);
      ASSERT_TRUE(window);
      HWND handle = handle_of(**window);
      const SIZE large = icon_size(reinterpret_cast<HICON>(SendMessageW(handle, WM_GETICON, ICON_BIG, 0)));
      const SIZE title_bar =
          icon_size(reinterpret_cast<HICON>(SendMessageW(handle, WM_GETICON, ICON_SMALL, 0)));
      EXPECT_EQ(large.cx, static_cast<LONG>(side));
      EXPECT_EQ(large.cy, static_cast<LONG>(side));
      EXPECT_EQ(title_bar.cx, GetSystemMetrics(SM_CXSMICON));
      EXPECT_EQ(title_bar.cy, GetSystemMetrics(SM_CYSMICON));
    }
  });
}

TEST(Win32TaskbarOverlay, BadgeIsSetAndRemoved) {
  auto shell_host = make_host();
  ASSERT_TRUE(shell_host);
  run_in_loop(*shell_host, [](Host& host) {
    auto window = host.create_window(test_window("main"));
    ASSERT_TRUE(window);
    // An image is width times height times 4 RGBA bytes. The malformed image below gives 3 bytes
    // for 32 by 32 and must be refused.
    Image badge{.width = 32, .height = 32, .rgba = std::vector<std::uint8_t>(32 * 32 * 4, 200)};
    const auto shown = (*window)->set_overlay_icon(badge);
    EXPECT_TRUE(shown) << shown.error().message;
    const auto removed = (*window)->set_overlay_icon(std::nullopt);
    EXPECT_TRUE(removed) << removed.error().message;
    const auto malformed = (*window)->set_overlay_icon(Image{.width = 32, .height = 32, .rgba = {1, 2, 3}});
    EXPECT_FALSE(malformed);
  });
}

TEST(Win32Window, BackgroundColourPaintsTheClientArea) {
  auto shell_host = make_host();
  ASSERT_TRUE(shell_host);
  run_in_loop(*shell_host, [](Host& host) {
    auto options = test_window("main");
    options.background = Rgba{11, 12, 24, 255};
    auto window = host.create_window(options);
    ASSERT_TRUE(window);
    HWND handle = handle_of(**window);
    for (const Rgba colour : {Rgba{11, 12, 24, 255}, Rgba{245, 234, 216, 255}}) {
      ASSERT_TRUE((*window)->set_background_color(colour));
      // Paints into a memory bitmap the way the window paints its background.
      HDC screen = GetDC(handle);
      HDC memory = CreateCompatibleDC(screen);
      HBITMAP bitmap = CreateCompatibleBitmap(screen, 8, 8);
      HGDIOBJ previous = SelectObject(memory, bitmap);
      SendMessageW(handle, WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), 0);
      const COLORREF painted = GetPixel(memory, 4, 4);
      SelectObject(memory, previous);
      DeleteObject(bitmap);
      DeleteDC(memory);
      ReleaseDC(handle, screen);
      // RGB drops the alpha, so only the red, green and blue channels are compared.
      EXPECT_EQ(painted, RGB(colour.red, colour.green, colour.blue));
    }
  });
}

std::filesystem::path environment_folder(const wchar_t* name) {
  // An unset variable gives an empty path.
  const wchar_t* value = _wgetenv(name);
  return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
}

TEST(Win32Host, FoldersAreTheUsersLocalAndRoamingApplicationData) {
  auto shell_host = make_host();
  ASSERT_TRUE(shell_host);
  // Local and cache folders both come from LOCALAPPDATA, and the config folder from APPDATA. The
  // inequality check relies on those two variables differing.
  const auto local = shell_host->local_data_folder();
  const auto cache = shell_host->cache_folder();
  const auto config = shell_host->config_folder();
  ASSERT_TRUE(local && cache && config);
  EXPECT_EQ(*local, environment_folder(L"LOCALAPPDATA"));
  EXPECT_EQ(*cache, environment_folder(L"LOCALAPPDATA"));
  EXPECT_EQ(*config, environment_folder(L"APPDATA"));
  EXPECT_NE(*local, *config);
}

TEST(Win32Host, LocalContentIsServedUnderAReservedLocalhostName) {
  auto shell_host = make_host();
  ASSERT_TRUE(shell_host);
  // The origin's scheme is empty, yet URLs use http. A leading slash is optional, and an empty
  // path gives the root.
  const LocalContentOrigin origin = shell_host->local_content_origin();
  EXPECT_EQ(origin.scheme, "");
  EXPECT_EQ(origin.host, "corvan.localhost");
  EXPECT_EQ(shell_host->local_content_url("/index.html"), "http://corvan.localhost/index.html");
  EXPECT_EQ(shell_host->local_content_url("index.html"), "http://corvan.localhost/index.html");
  EXPECT_EQ(shell_host->local_content_url(""), "http://corvan.localhost/");
}

TEST(Win32WideText, ConvertsBothWaysAndRefusesBrokenUtf8) {
  struct Case {
    std::string utf8;
    std::wstring wide;
  };
  // The cases are ASCII plus UTF-8 sequences of two, three and four bytes. The four-byte one
  // becomes a surrogate pair in 16-bit wide text.
  for (const Case& c :
       {Case{"", L""}, Case{"Corvan", L"Corvan"}, Case{"gr\xC3\xBC\xC3\x9F", L"gr\u00FC\u00DF"},
        Case{"\xE9\x94\x99\xE8\xAF\xAF", L"\u9519\u8BEF"}, Case{"\xF0\x9F\x98\x80", L"\U0001F600"}}) {
    const auto wide = system::strict_wide_of(c.utf8);
    ASSERT_TRUE(wide) << c.utf8;
    EXPECT_EQ(*wide, c.wide);
    EXPECT_EQ(system::utf8_of(c.wide), c.utf8);
  }
  // Each input must be refused: a lead byte followed by a non-continuation byte, the byte 0xFF,
  // which never occurs in UTF-8, and a three-byte sequence cut short at the end.
  for (const std::string broken : {"\xC3\x28", "\xFF", "abc\xE2\x82"}) {
    EXPECT_FALSE(system::strict_wide_of(broken)) << broken;
  }
}

}  // namespace
}  // namespace corvan::host::win32::testing
