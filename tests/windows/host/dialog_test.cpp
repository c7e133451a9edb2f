// The runtime-missing message as a user sees it, and the URL hand-off to the system's browser.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// clang-format off
#include <commctrl.h>
// clang-format on

#include "host_test_support.h"
#include "platform/system/win32/wide_text.h"
#include "platform/win32/runtime_missing_dialog.h"
#include "support/try.h"

namespace corvan::host::win32::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto generous = 120s;

class RecordingOpener final : public SystemOpener {
 public:
  void open_url(std::string_view url) override { urls.emplace_back(url); }
  std::vector<std::string> urls;
};

// What another thread finds of the dialog: its title and the texts of its controls; it then presses OK.
struct SeenDialog {
  bool found = false;
  std::wstring texts;
  bool link_clicked = false;     // the dialog had a link control, and it was clicked before OK
  bool open_after_link = false;  // the dialog was still shown after the click
};

std::wstring class_of(HWND window) {
  wchar_t name[64]{};
  GetClassNameW(window, name, 64);
  return name;
}

// Clicks the dialog's first link as the link control reports a click to the dialog: an NM_CLICK
// notification naming the link's own address.
bool click_first_link(HWND dialog) {
  HWND link = nullptr;
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM found) {
        if (class_of(child) != L"SysLink") return TRUE;
        *reinterpret_cast<HWND*>(found) = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&link));
  if (link == nullptr) return false;
  NMLINK click{};
  click.item.mask = LIF_ITEMINDEX | LIF_URL;
  click.item.iLink = 0;
  if (!SendMessageW(link, LM_GETITEM, 0, reinterpret_cast<LPARAM>(&click.item))) return false;
  click.hdr.hwndFrom = link;
  click.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(link));
  click.hdr.code = NM_CLICK;
  SendMessageW(dialog, WM_NOTIFY, click.hdr.idFrom, reinterpret_cast<LPARAM>(&click));
  return true;
}

std::wstring text_of(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Waits for the dialog ("#32770" with the exact title) to show, reads it and presses its OK button. After
// the time limit anything of the main thread still open is closed, so the test ends either way.
std::thread press_ok_when_shown(SeenDialog& seen, DWORD main_thread, bool click_link = false) {
  return std::thread([&seen, main_thread, click_link] {
    const auto deadline = std::chrono::steady_clock::now() + generous;
    HWND dialog = nullptr;
    while (std::chrono::steady_clock::now() < deadline) {
      dialog = FindWindowW(L"#32770", std::wstring(runtime_missing_title).c_str());
      if (dialog != nullptr && IsWindowVisible(dialog)) break;
      dialog = nullptr;
      std::this_thread::sleep_for(20ms);
    }
    if (dialog == nullptr) {
      EnumThreadWindows(
          main_thread, [](HWND window, LPARAM) { return PostMessageW(window, WM_CLOSE, 0, 0); }, 0);
      return;
    }
    seen.found = true;
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM texts) {
          *reinterpret_cast<std::wstring*>(texts) += text_of(child) + L"\n";
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&seen.texts));
    if (click_link) {
      seen.link_clicked = click_first_link(dialog);
      seen.open_after_link = IsWindow(dialog) && IsWindowVisible(dialog);
    }
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  });
}

void expect_runtime_missing_text(const std::wstring& texts) {
  for (const wchar_t* part :
       {L"Could not find the WebView2 Runtime.", L"Make sure it is installed or download it from",
        L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/",
        L"You may have it installed on another user account, but it is not available for this one.", L"OK"}) {
    EXPECT_NE(texts.find(part), std::wstring::npos)
        << system::utf8_of(part) << " in " << system::utf8_of(texts);
  }
}

TEST(Win32RuntimeMissing, TextIsTheMessageWithTheDownloadLink) {
  EXPECT_EQ(runtime_missing_text(),
            L"Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from "
            L"<a href=\"https://developer.microsoft.com/en-us/microsoft-edge/webview2/\">"
            L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/</a>\n\n"
            L"You may have it installed on another user account, but it is not available for this one.");
}

TEST(Win32RuntimeMissing, DialogShowsTheMessageAndReturnsWhenOkIsPressed) {
  RecordingOpener opener;
  SeenDialog seen;
  std::thread presser = press_ok_when_shown(seen, GetCurrentThreadId());
  const auto shown = show_webview_runtime_missing(opener);
  presser.join();
  ASSERT_TRUE(shown) << shown.error().message;
  EXPECT_TRUE(seen.found);
  expect_runtime_missing_text(seen.texts);
  EXPECT_TRUE(opener.urls.empty());
}

TEST(Win32RuntimeMissing, ClickOnTheLinkOpensTheDownloadPageAndTheDialogStaysUntilOk) {
  RecordingOpener opener;
  SeenDialog seen;
  std::thread presser = press_ok_when_shown(seen, GetCurrentThreadId(), true);
  const auto shown = show_webview_runtime_missing(opener);
  presser.join();
  ASSERT_TRUE(shown) << shown.error().message;
  ASSERT_TRUE(seen.found);
  ASSERT_TRUE(seen.link_clicked);
  EXPECT_TRUE(seen.open_after_link);
  EXPECT_EQ(opener.urls,
            (std::vector<std::string>{"https://developer.microsoft.com/en-us/microsoft-edge/webview2/"}));
}

TEST(Win32RuntimeMissing, LinkClickOpensTheAddressAndKeepsTheDialog) {
  RecordingOpener opener;
  const std::wstring link(webview2_download_url);
  const auto opener_data = reinterpret_cast<LONG_PTR>(&opener);
  EXPECT_EQ(runtime_missing_dialog_callback(nullptr, TDN_HYPERLINK_CLICKED, 0,
                                            reinterpret_cast<LPARAM>(link.c_str()), opener_data),
            S_OK);
  EXPECT_EQ(runtime_missing_dialog_callback(nullptr, TDN_CREATED, 0, 0, opener_data), S_OK);
  EXPECT_EQ(runtime_missing_dialog_callback(nullptr, TDN_BUTTON_CLICKED, IDOK, 0, opener_data), S_OK);
  EXPECT_EQ(opener.urls,
            (std::vector<std::string>{"https://developer.microsoft.com/en-us/microsoft-edge/webview2/"}));
}

TEST(Win32RuntimeMissing, WebviewCreationShowsTheDialogOverAHiddenWindowThenFails) {
  auto shell_host = make_host();
  ASSERT_TRUE(shell_host);
  SeenDialog seen;
  std::thread presser;
  bool hidden = false;
  auto ran = shell_host->run([&](Host& host) -> Result<void> {
    auto window = TRY(host.create_window(test_window("main")));
    presser = press_ok_when_shown(seen, GetCurrentThreadId());
    auto webview = (window)->create_webview(WebviewOptions{.url = host.local_content_url("/index.html")});
    hidden = !IsWindowVisible(handle_of(*window));
    if (webview) return fail("a webview was created");
    return std::unexpected(webview.error());
  });
  presser.join();
  ASSERT_FALSE(ran);
  EXPECT_NE(ran.error().message.find("WebView2 runtime"), std::string::npos) << ran.error().message;
  EXPECT_TRUE(seen.found);
  expect_runtime_missing_text(seen.texts);
  EXPECT_TRUE(hidden);
}

// Wine's URL hand-off ends in the Linux desktop's xdg-open, which the test's driver replaced by a recorder.
TEST(Win32Opener, HttpsUrlReachesTheDesktopsBrowser) {
  const char* record = std::getenv("CORVAN_TEST_OPENED_URLS");
  ASSERT_NE(record, nullptr) << "run through run_with_display.py";
  auto shell_host = make_host();
  ASSERT_TRUE(shell_host);
  const std::string url = "https://example.com/sign-in?next=%2Fhome&lang=zh";
  // The hand-off runs from the loop once the caller has returned; the loop ends after it.
  auto ran = shell_host->run([&url](Host& host) -> Result<void> {
    host.system_opener().open_url(url);
    host.post([&host] { host.quit(); });
    return {};
  });
  ASSERT_TRUE(ran) << ran.error().message;
  const auto deadline = std::chrono::steady_clock::now() + generous;
  std::vector<std::string> opened;
  while (std::chrono::steady_clock::now() < deadline) {
    opened.clear();
    std::ifstream file(record);
    for (std::string line; std::getline(file, line);) opened.push_back(line);
    if (!opened.empty()) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(opened, std::vector<std::string>{url});
}

}  // namespace
}  // namespace corvan::host::win32::testing
