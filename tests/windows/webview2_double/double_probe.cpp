// A minimal WebView2 host for checking the test double on its own: it loads WebView2Loader.dll from its
// own folder as the shell does, creates the environment, a controller and its webview, serves
// http://probe.localhost/ through WebResourceRequested, cancels every other main-frame navigation,
// echoes each web message with PostWebMessageAsJson, and on ProcessFailed closes the controller and ends
// with 0. Its user data folder is its first argument.
#include <shlwapi.h>
#include <windows.h>
// windows.h first: the SDK header relies on its types.
#include <WebView2.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace {

// A completion or event handler that runs a function.
template <class Interface, class... Arguments>
class Callback final : public Interface {
 public:
  // id is kept by reference, so it must name a long-lived IID, such as the SDK's global constants
  // passed by every caller below.
  Callback(const IID& id, std::function<HRESULT(Arguments...)> run) : id_(id), run_(std::move(run)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    // Answers only IUnknown and the one handler interface it was built for.
    if (!IsEqualIID(id, IID_IUnknown) && !IsEqualIID(id, id_)) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = this;
    AddRef();
    return S_OK;
  }
  // The count starts at 1 for the creator, and the last Release deletes the object.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  // Forwards the runtime's arguments unchanged and passes the function's HRESULT back to the
  // runtime.
  HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) override { return run_(arguments...); }

 private:
  // Private, so only Release can destroy the object.
  virtual ~Callback() = default;
  const IID& id_;
  std::function<HRESULT(Arguments...)> run_;
  std::atomic<ULONG> references_{1};
};

// judge cancels any URI that does not start with this text.
constexpr std::wstring_view origin = L"http://probe.localhost/";

// Set once by the completion handlers below. Each keeps one reference for the life of the program.
ICoreWebView2Environment* environment = nullptr;
ICoreWebView2Controller* controller = nullptr;
ICoreWebView2* webview = nullptr;

// Keeps the trailing backslash: for C:\t\probe.exe it returns C:\t\, ready for a file name to be
// appended.
std::wstring folder_of_program() {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring text(path, length);
  return text.substr(0, text.find_last_of(L'\\') + 1);
}

HRESULT serve(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
  static constexpr char body[] = "<p>probe</p>";
  // sizeof body - 1 leaves out the terminating null, so the stream holds only the 12 characters of
  // the markup.
  IStream* content = SHCreateMemStream(reinterpret_cast<const BYTE*>(body), sizeof body - 1);
  ICoreWebView2WebResourceResponse* response = nullptr;
  HRESULT result =
      environment->CreateWebResourceResponse(content, 200, L"OK", L"Content-Type: text/html", &response);
  if (SUCCEEDED(result)) {
    args->put_Response(response);
    response->Release();
  }
  // Released whether or not a response was created; the probe keeps no reference of its own past
  // this call.
  if (content != nullptr) content->Release();
  // Returns S_OK to the runtime even when no response could be made; the request then gets no
  // response from the probe.
  return S_OK;
}

HRESULT judge(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR uri = nullptr;
  if (SUCCEEDED(args->get_Uri(&uri))) {
    // A prefix test. A URI shorter than the origin yields a shorter view, which never equals the
    // origin, so that URI is cancelled too.
    if (std::wstring_view(uri).substr(0, origin.size()) != origin) args->put_Cancel(TRUE);
    // get_Uri hands out memory from CoTaskMemAlloc, which the caller must free.
    CoTaskMemFree(uri);
  }
  return S_OK;
}

HRESULT echo(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR json = nullptr;
  if (SUCCEEDED(args->get_WebMessageAsJson(&json))) {
    // Sends the JSON text back exactly as received, so a test can compare its message with the
    // echo.
    sender->PostWebMessageAsJson(json);
    CoTaskMemFree(json);
  }
  return S_OK;
}

HRESULT end(ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*) {
  // Closes the controller first. PostQuitMessage(0) then ends the GetMessageW loop in wmain, which
  // returns 0.
  controller->Close();
  PostQuitMessage(0);
  return S_OK;
}

// Turns a plain function into a handler; the function pointer converts to the std::function that
// Callback holds.
template <class Handler, class... Arguments>
Handler* handler(const IID& id, HRESULT (*run)(Arguments...)) {
  return new Callback<Handler, Arguments...>(id, run);
}

HRESULT webview_ready(HRESULT result, ICoreWebView2Controller* created) {
  // On failure the creation result goes back to the runtime, and the probe keeps waiting in its
  // message loop.
  if (FAILED(result) || created == nullptr) return result;
  controller = created;
  // The completion argument is only borrowed, so the probe takes its own reference to keep the
  // controller.
  controller->AddRef();
  controller->get_CoreWebView2(&webview);
  // One token variable serves every registration; none is ever removed, so the tokens are not
  // kept.
  EventRegistrationToken token;
  auto* on_request = handler<ICoreWebView2WebResourceRequestedEventHandler>(
      IID_ICoreWebView2WebResourceRequestedEventHandler, serve);
  // WebResourceRequested fires only for requests matching a registered filter, so serve sees only
  // probe.localhost requests.
  webview->AddWebResourceRequestedFilter(L"http://probe.localhost/*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  webview->add_WebResourceRequested(on_request, &token);
  // By COM convention the webview adds its own reference if it keeps the handler, so the creator's
  // first reference is dropped here.
  on_request->Release();
  auto* on_start = handler<ICoreWebView2NavigationStartingEventHandler>(
      IID_ICoreWebView2NavigationStartingEventHandler, judge);
  webview->add_NavigationStarting(on_start, &token);
  on_start->Release();
  auto* on_message = handler<ICoreWebView2WebMessageReceivedEventHandler>(
      IID_ICoreWebView2WebMessageReceivedEventHandler, echo);
  webview->add_WebMessageReceived(on_message, &token);
  on_message->Release();
  auto* on_failure =
      handler<ICoreWebView2ProcessFailedEventHandler>(IID_ICoreWebView2ProcessFailedEventHandler, end);
  webview->add_ProcessFailed(on_failure, &token);
  on_failure->Release();
  // Navigates last, after every handler is registered, so the first navigation already passes
  // through judge and serve.
  return webview->Navigate(L"http://probe.localhost/index.html");
}

HRESULT environment_ready(HRESULT result, ICoreWebView2Environment* created) {
  if (FAILED(result) || created == nullptr) return result;
  environment = created;
  environment->AddRef();
  // A plain STATIC control serves as the parent window, so the probe needs no window class or
  // procedure of its own.
  HWND window = CreateWindowExW(0, L"STATIC", L"probe", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 400, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
  auto* done = new Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                            ICoreWebView2Controller*>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, webview_ready);
  // The controller arrives later, in webview_ready, called from the message loop.
  result = environment->CreateCoreWebView2Controller(window, done);
  done->Release();
  return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Exit codes show where the probe stopped: 2 wrong arguments, 3 loader not loaded, 4 missing
  // exports, 5 no runtime version, 6 environment creation refused, 0 after the loop ends.
  if (argc != 2) return 2;
  // WebView2 needs a single-threaded apartment on the thread that creates it and pumps its
  // messages.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::wstring loader = folder_of_program() + L"WebView2Loader.dll";
  // LOAD_WITH_ALTERED_SEARCH_PATH makes the loader's own dependencies resolve from the loader's
  // folder first.
  HMODULE module = LoadLibraryExW(loader.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) return 3;
  // Both entry points are looked up by name, so the probe links against no import library for the
  // loader.
  auto version = reinterpret_cast<decltype(&GetAvailableCoreWebView2BrowserVersionString)>(
      reinterpret_cast<void*>(GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
  auto create = reinterpret_cast<decltype(&CreateCoreWebView2EnvironmentWithOptions)>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  if (version == nullptr || create == nullptr) return 4;
  LPWSTR found = nullptr;
  // A null browser folder asks for an installed runtime. The version string is only checked for
  // presence, then freed.
  if (FAILED(version(nullptr, &found)) || found == nullptr) return 5;
  CoTaskMemFree(found);
  auto* done = new Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                            ICoreWebView2Environment*>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, environment_ready);
  // No browser folder, argv[1] as the user data folder, no options. Work continues in
  // environment_ready from the message loop.
  HRESULT result = create(nullptr, argv[1], nullptr, done);
  done->Release();
  if (FAILED(result)) return 6;
  MSG message;
  // Greater than zero stops the loop both on WM_QUIT (0) and on an error (-1).
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
