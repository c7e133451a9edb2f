// The message shown when no WebView2 runtime can be used: a task dialog titled "Error" with the error
// icon, one OK button and a link to the runtime's download page, which opens outside the program.
#pragma once

#include <windows.h>

#include <string_view>

#include "platform/host.h"

namespace corvan::host::win32 {

inline constexpr std::wstring_view runtime_missing_title = L"Error";
inline constexpr std::wstring_view webview2_download_url =
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

// The dialog's text in the task dialog's link markup: the download link shows its own address.
std::wstring runtime_missing_text();

// Shows the dialog and returns once the user has dismissed it. A click on the link hands the address to
// the opener and leaves the dialog open. Fails only when the dialog cannot be shown (no common controls
// 6, which the program's manifest selects).
Result<void> show_webview_runtime_missing(SystemOpener& opener);

// The dialog's notification callback, with the opener as its reference data: opens a clicked link.
HRESULT CALLBACK runtime_missing_dialog_callback(HWND dialog, UINT notification, WPARAM, LPARAM link,
                                                 LONG_PTR opener);

}  // namespace corvan::host::win32
