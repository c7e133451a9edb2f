#include "platform/win32/shell_opener.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <string>
#include <utility>

#include "platform/system/shell_url.h"
#include "platform/system/win32/wide_text.h"

namespace corvan::host::win32 {

namespace {

void hand_to_shell(const std::wstring& file) {
  SHELLEXECUTEINFOW record{};  // every member not set below stays zero or null
  record.cbSize = sizeof(record);
  record.fMask = 0;
  record.hwnd = nullptr;
  record.lpVerb = nullptr;
  record.lpFile = file.c_str();
  record.lpParameters = nullptr;
  record.lpDirectory = nullptr;
  record.nShow = SW_SHOWNORMAL;
  (void)ShellExecuteExW(&record);
}

}  // namespace

void ShellOpener::open_url(std::string_view url) {
  // Windows writes the text into the handler's command line in place of "%1": every URL, whichever
  // path it came by (a page's request, a refused navigation, a new window), passes the gate first.
  const auto handed = system::url_for_system_handler(url);
  if (!handed) return;
  auto file = system::strict_wide_of(*handed);
  if (!file) return;
  if (!post_) {
    hand_to_shell(*file);
    return;
  }
  post_([file = std::move(*file)] { hand_to_shell(file); });
}

}  // namespace corvan::host::win32
