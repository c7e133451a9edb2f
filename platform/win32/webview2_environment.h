// The WebView2 runtime's entry: the loader DLL beside the program, the runtime check, the environment
// (one browser process and its profile) and a controller (one webview in a window).
//
// The SDK interfaces and methods the host calls, all of them (a test double of the runtime
// implements exactly these):
//   WebView2Loader.dll exports: CreateCoreWebView2EnvironmentWithOptions (no options),
//     GetAvailableCoreWebView2BrowserVersionString
//   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
//   ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
//     ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
//     ICoreWebView2ExecuteScriptCompletedHandler, ICoreWebView2NavigationStartingEventHandler,
//     ICoreWebView2ContentLoadingEventHandler, ICoreWebView2NavigationCompletedEventHandler,
//     ICoreWebView2SourceChangedEventHandler, ICoreWebView2HistoryChangedEventHandler,
//     ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2WebMessageReceivedEventHandler,
//     ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2ProcessFailedEventHandler: implemented by
//     the host (IUnknown + Invoke)
//   ICoreWebView2Environment: CreateCoreWebView2Controller, CreateWebResourceResponse
//   ICoreWebView2Controller: put_Bounds, put_IsVisible, MoveFocus, get_CoreWebView2, Close
//   ICoreWebView2Controller2 (QueryInterface from the controller): put_DefaultBackgroundColor
//   ICoreWebView2: get_Settings, get_Source, Navigate, Reload, ExecuteScript,
//     AddScriptToExecuteOnDocumentCreated, PostWebMessageAsJson, AddWebResourceRequestedFilter,
//     add_/remove_NavigationStarting, add_/remove_ContentLoading, add_/remove_NavigationCompleted,
//     add_/remove_SourceChanged, add_/remove_HistoryChanged, add_/remove_NewWindowRequested,
//     add_/remove_WebMessageReceived, add_/remove_WebResourceRequested, add_/remove_ProcessFailed
//   ICoreWebView2Settings: put_AreDevToolsEnabled
//   ICoreWebView2NavigationStartingEventArgs: get_Uri, get_IsRedirected, get_NavigationId, put_Cancel
//   ICoreWebView2ContentLoadingEventArgs: get_IsErrorPage, get_NavigationId
//   ICoreWebView2NavigationCompletedEventArgs: get_IsSuccess, get_WebErrorStatus, get_NavigationId
//   ICoreWebView2NewWindowRequestedEventArgs: get_Uri, get_IsUserInitiated, put_Handled
//   ICoreWebView2NewWindowRequestedEventArgs3 (QueryInterface from the arguments):
//     get_OriginalSourceFrameInfo
//   ICoreWebView2FrameInfo2 (QueryInterface from the frame information): get_FrameKind
//   ICoreWebView2WebMessageReceivedEventArgs: get_Source, TryGetWebMessageAsString
//   ICoreWebView2WebResourceRequestedEventArgs: get_Request, put_Response
//   ICoreWebView2WebResourceRequest: get_Uri
//   ICoreWebView2ProcessFailedEventArgs: get_ProcessFailedKind
// Callback objects are asked for IUnknown and their own IID only; every text out-parameter is freed
// with CoTaskMemFree.
#pragma once

#include <WebView2.h>
#include <windows.h>

#include <expected>
#include <filesystem>
#include <functional>

#include "platform/win32/com_ref.h"
#include "support/error.h"

namespace corvan::host::win32 {

// The loader's file name; it is loaded only from the program's own folder.
inline constexpr wchar_t webview2_loader_name[] = L"WebView2Loader.dll";

using EnvironmentReady = std::function<void(Result<ComRef<ICoreWebView2Environment>>)>;
using ControllerReady = std::function<void(Result<ComRef<ICoreWebView2Controller>>)>;

// Loads the loader (once per process) and asks it for the installed runtime's version; fails with
// ErrorKind::runtime_missing when the loader is not beside the program or no runtime is installed.
Result<void> find_webview2_runtime();

// Starts creating the environment whose profile lives in `user_data_folder` (none: the runtime's
// default beside the program). A failure to start is returned; otherwise `ready` runs later on this
// thread, from the message loop, with the environment or the failure.
Result<void> create_webview2_environment(const std::filesystem::path& user_data_folder,
                                         EnvironmentReady ready);

// Starts creating a controller (a webview) in the window; `ready` runs later on this thread.
Result<void> create_webview2_controller(ICoreWebView2Environment& environment, HWND window,
                                        ControllerReady ready);

// "<what>: <the system's message> (HRESULT 0x...)"
std::string webview2_error_text(std::string_view what, HRESULT result);

}  // namespace corvan::host::win32
