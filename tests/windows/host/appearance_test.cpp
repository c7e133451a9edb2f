// The title bar theme, the taskbar overlay, the host's folders, its local content origin and its
// UTF-8/UTF-16 conversions.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "host_test_support.h"
#include "platform/win32/title_bar_theme.h"
#include "platform/system/win32/wide_text.h"

namespace corvan::host::win32::testing {
namespace {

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
  wchar_t text[32]{};
  DWORD size = sizeof(text);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                   L"CurrentBuildNumber", RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS) {
    return 0;
  }
  return static_cast<std::uint32_t>(std::wcstoul(text, nullptr, 10));
}

TEST(Win32TitleBarTheme, ReadsTheSystemsOwnBuildNumber) {
  const std::uint32_t build = windows_build_number();
  EXPECT_GT(build, 0u);
  EXPECT_EQ(build, registry_build());
}

TEST(Win32TitleBarTheme, DarkAndLightAreHandedToTheWindowManager) {
  auto shell_host = make_host();
  ASSERT_TRUE(shell_host);
  run_in_loop(*shell_host, [](Host& host) {
    auto options = test_window("main");
    options.theme = Theme::dark;
    auto window = host.create_window(options);
    ASSERT_TRUE(window);
    for (const Theme theme : {Theme::light, Theme::dark}) {
      const auto set = (*window)->set_theme(theme);
      EXPECT_TRUE(set) << set.error().message;
    }
  });
}

TEST(Win32TaskbarOverlay, BadgeIsSetAndRemoved) {
  auto shell_host = make_host();
  ASSERT_TRUE(shell_host);
  run_in_loop(*shell_host, [](Host& host) {
    auto window = host.create_window(test_window("main"));
    ASSERT_TRUE(window);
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
      EXPECT_EQ(painted, RGB(colour.red, colour.green, colour.blue));
    }
  });
}

std::filesystem::path environment_folder(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
}

TEST(Win32Host, FoldersAreTheUsersLocalAndRoamingApplicationData) {
  auto shell_host = make_host();
  ASSERT_TRUE(shell_host);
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
  for (const Case& c :
       {Case{"", L""}, Case{"Corvan", L"Corvan"}, Case{"gr\xC3\xBC\xC3\x9F", L"gr\u00FC\u00DF"},
        Case{"\xE9\x94\x99\xE8\xAF\xAF", L"\u9519\u8BEF"}, Case{"\xF0\x9F\x98\x80", L"\U0001F600"}}) {
    const auto wide = system::strict_wide_of(c.utf8);
    ASSERT_TRUE(wide) << c.utf8;
    EXPECT_EQ(*wide, c.wide);
    EXPECT_EQ(system::utf8_of(c.wide), c.utf8);
  }
  for (const std::string broken : {"\xC3\x28", "\xFF", "abc\xE2\x82"}) {
    EXPECT_FALSE(system::strict_wide_of(broken)) << broken;
  }
}

}  // namespace
}  // namespace corvan::host::win32::testing
