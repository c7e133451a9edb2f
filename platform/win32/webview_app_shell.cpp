// What makes a WebView2 webview the whole of an application rather than a browser: its settings, the
// context menu trimmed to the items that edit text, and the permission requests of pages.
//
// Settings: browser accelerator keys off (print, find, reload, history and the developer keys; the
// runtime keeps the editing keys such as copy and paste), zoom by keys, wheel and pinch off, swipe
// navigation off, no status bar, no built-in error page (the host shows its own fallback page), no
// host objects; the developer tools exist in debug builds only. A setting whose interface the
// installed runtime lacks stays as the runtime has it.
//
// Permissions (camera, microphone, location, notifications, clipboard and the rest): a request of the
// main-frame document on the origin of the document shown now keeps the runtime's default (the user is
// asked); a request of any other origin, and every request of a frame inside the page, is denied. A
// frame's request reaches the frame's own PermissionRequested first, which denies it and marks it
// handled so that the webview's event never sees it.
//
// Downloads: one from the origin of the document shown (or a blob: URL it made) goes ahead with the
// runtime's own download UI, into the user's Downloads folder; any other is cancelled before a byte is
// written.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/command_message.h"
#include "platform/system/win32/wide_text.h"
#include "platform/win32/host_webview.h"

namespace corvan::host::win32 {

namespace {

// The context-menu items that edit text, by the runtime's unlocalised names; every other item
// (navigation, saving, printing, sharing, inspecting, opening links) is the browser's and goes.
constexpr std::array<std::wstring_view, 9> text_editing_menu_items = {
    L"undo", L"redo", L"cut", L"copy", L"paste", L"pasteAsPlainText", L"selectAll", L"spellCheck", L"emoji"};

bool edits_text(std::wstring_view name) {
  for (const std::wstring_view kept : text_editing_menu_items)
    if (name == kept) return true;
  return false;
}

}  // namespace

void Win32Webview::apply_app_shell_settings() {
  ComRef<ICoreWebView2Settings> settings;
  if (FAILED(webview_->get_Settings(settings.put())) || !settings) return;
#ifdef NDEBUG
  settings->put_AreDevToolsEnabled(FALSE);
#else
  settings->put_AreDevToolsEnabled(TRUE);
#endif
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_IsZoomControlEnabled(FALSE);
  settings->put_IsBuiltInErrorPageEnabled(FALSE);
  settings->put_AreHostObjectsAllowed(FALSE);
  // The menu itself stays: ContextMenuRequested trims it to the editing items.
  settings->put_AreDefaultContextMenusEnabled(TRUE);
  if (auto keys = settings.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3))
    keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  if (auto pinch = settings.query<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5))
    pinch->put_IsPinchZoomEnabled(FALSE);
  if (auto swipe = settings.query<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6))
    swipe->put_IsSwipeNavigationEnabled(FALSE);
}

// The menu, download and frame events come with newer runtimes only (ICoreWebView2_11, ICoreWebView2_4
// with ICoreWebView2Frame3): without them the runtime's own menu, its download handling and the
// webview-wide permission rule remain.
Result<void> Win32Webview::install_app_shell_events() {
  if (auto ok = subscribe(&ICoreWebView2::add_PermissionRequested, &ICoreWebView2::remove_PermissionRequested,
                          IID_ICoreWebView2PermissionRequestedEventHandler,
                          &Win32Webview::on_permission_requested, "permission requests");
      !ok)
    return ok;
  if (auto menus = webview_.query<ICoreWebView2_11>(IID_ICoreWebView2_11)) {
    auto handler = ComHandler<ICoreWebView2ContextMenuRequestedEventHandler>::make(
        IID_ICoreWebView2ContextMenuRequestedEventHandler,
        [](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* arguments) -> HRESULT {
          if (arguments != nullptr) trim_context_menu(*arguments);
          return S_OK;
        });
    EventRegistrationToken token{};
    if (SUCCEEDED(menus->add_ContextMenuRequested(handler.get(), &token)))
      unsubscribers_.push_back([menus, token] { menus->remove_ContextMenuRequested(token); });
  }
  if (auto frames = webview_.query<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
    auto downloads = ComHandler<ICoreWebView2DownloadStartingEventHandler>::make(
        IID_ICoreWebView2DownloadStartingEventHandler,
        [weak = weak_from_this()](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* arguments) -> HRESULT {
          if (auto self = weak.lock(); self && arguments != nullptr) self->on_download_starting(*arguments);
          return S_OK;
        });
    EventRegistrationToken download_token{};
    if (SUCCEEDED(frames->add_DownloadStarting(downloads.get(), &download_token)))
      unsubscribers_.push_back([frames, download_token] { frames->remove_DownloadStarting(download_token); });
    auto handler = ComHandler<ICoreWebView2FrameCreatedEventHandler>::make(
        IID_ICoreWebView2FrameCreatedEventHandler,
        [](ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* arguments) -> HRESULT {
          if (arguments != nullptr) deny_frame_permissions(*arguments);
          return S_OK;
        });
    EventRegistrationToken token{};
    if (SUCCEEDED(frames->add_FrameCreated(handler.get(), &token)))
      unsubscribers_.push_back([frames, token] { frames->remove_FrameCreated(token); });
  }
  return {};
}

void Win32Webview::on_permission_requested(ICoreWebView2*,
                                           ICoreWebView2PermissionRequestedEventArgs* arguments) {
  if (arguments == nullptr) return;
  LPWSTR uri = nullptr;
  const std::string requester = SUCCEEDED(arguments->get_Uri(&uri)) ? take_co_text(uri) : std::string();
  const auto origin = origin_text(requester);
  const bool app_origin = origin.has_value() && origin == origin_text(document_url());
  if (!app_origin) arguments->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
}

void Win32Webview::on_download_starting(ICoreWebView2DownloadStartingEventArgs& arguments) {
  ComRef<ICoreWebView2DownloadOperation> download;
  std::string url;
  if (SUCCEEDED(arguments.get_DownloadOperation(download.put())) && download) {
    LPWSTR text = nullptr;
    if (SUCCEEDED(download->get_Uri(&text))) url = take_co_text(text);
  }
  if (!is_download_from_shown_origin(url, document_url())) arguments.put_Cancel(TRUE);
}

// Removes every item that does not edit text, and the separators that removal leaves at either end or
// side by side.
void Win32Webview::trim_context_menu(ICoreWebView2ContextMenuRequestedEventArgs& arguments) {
  ComRef<ICoreWebView2ContextMenuItemCollection> items;
  if (FAILED(arguments.get_MenuItems(items.put())) || !items) return;
  UINT32 count = 0;
  if (FAILED(items->get_Count(&count))) return;
  // Walked from the end, so that a removal never moves an item still to be looked at.
  bool separator_follows = true;  // a separator here would end the menu or stand before another
  for (UINT32 index = count; index-- > 0;) {
    ComRef<ICoreWebView2ContextMenuItem> item;
    if (FAILED(items->GetValueAtIndex(index, item.put())) || !item) continue;
    COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
    item->get_Kind(&kind);
    bool keep = false;
    if (kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR) {
      keep = !separator_follows;
    } else {
      LPWSTR name = nullptr;
      keep = SUCCEEDED(item->get_Name(&name)) && name != nullptr && edits_text(name);
      if (name != nullptr) CoTaskMemFree(name);
    }
    if (!keep) {
      items->RemoveValueAtIndex(index);
      continue;
    }
    separator_follows = kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR;
  }
  // A separator left first in the menu.
  ComRef<ICoreWebView2ContextMenuItem> first;
  if (SUCCEEDED(items->GetValueAtIndex(0, first.put())) && first) {
    COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
    if (SUCCEEDED(first->get_Kind(&kind)) && kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR)
      items->RemoveValueAtIndex(0);
  }
}

// Every frame's requests are denied at the frame, before the webview's event could judge them by
// their origin.
void Win32Webview::deny_frame_permissions(ICoreWebView2FrameCreatedEventArgs& arguments) {
  ComRef<ICoreWebView2Frame> frame;
  if (FAILED(arguments.get_Frame(frame.put())) || !frame) return;
  auto permissions = frame.query<ICoreWebView2Frame3>(IID_ICoreWebView2Frame3);
  if (!permissions) return;
  auto handler = ComHandler<ICoreWebView2FramePermissionRequestedEventHandler>::make(
      IID_ICoreWebView2FramePermissionRequestedEventHandler,
      [](ICoreWebView2Frame*, ICoreWebView2PermissionRequestedEventArgs2* request) -> HRESULT {
        if (request == nullptr) return S_OK;
        request->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
        request->put_Handled(TRUE);
        return S_OK;
      });
  // The registration lives as long as the frame: the frame holds the handler and drops it when it goes.
  EventRegistrationToken token{};
  permissions->add_PermissionRequested(handler.get(), &token);
}

}  // namespace corvan::host::win32
