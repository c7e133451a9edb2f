/*
 * Shows the task dialog that reports a missing WebView2 runtime. Its download link is routed to
 * the system opener through the dialog's callback data.
 */
#include "platform/win32/runtime_missing_dialog.h"

#include <commctrl.h>

#include <string>

#include "platform/win32/error_text.h"
#include "platform/system/win32/wide_text.h"

namespace corvan::host::win32 {

std::wstring runtime_missing_text() {
  // The link's visible text and its href are the same address, so the user sees where the link
  // leads.
  const std::wstring url(webview2_download_url);
  return L"Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from <a href=\"" +
         url + L"\">" + url +
         L"</a>\n\nYou may have it installed on another user account, but it is not available for this one.";
}

HRESULT CALLBACK runtime_missing_dialog_callback(HWND, UINT notification, WPARAM, LPARAM link,
                                                 LONG_PTR opener) {
  // For TDN_HYPERLINK_CLICKED, the LPARAM carries the link's href as a wide string; every other
  // notification is ignored.
  if (notification == TDN_HYPERLINK_CLICKED && link != 0 && opener != 0) {
    const std::string url = system::utf8_of(reinterpret_cast<const wchar_t*>(link));
    reinterpret_cast<SystemOpener*>(opener)->open_url(url);
  }
  return S_OK;  // the dialog stays until the user dismisses it
}

Result<void> show_webview_runtime_missing(SystemOpener& opener) {
  const std::wstring title(runtime_missing_title);
  const std::wstring text = runtime_missing_text();
  // Zero-initialised, so every field not set below takes the task dialog's default.
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hwndParent = nullptr;
  config.dwFlags = TDF_ENABLE_HYPERLINKS;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszContent = text.c_str();
  config.pfCallback = &runtime_missing_dialog_callback;
  // The opener's address is the callback's reference data. It stays valid because
  // TaskDialogIndirect returns only after the dialog is dismissed.
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(&opener);
  int button = 0;
  const HRESULT result = TaskDialogIndirect(&config, &button, nullptr, nullptr);
  if (FAILED(result)) return fail("cannot show the WebView2 runtime message: " + hresult_text(result));
  return {};
}

}  // namespace corvan::host::win32
