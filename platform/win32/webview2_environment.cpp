/*
 * Loads the WebView2 loader DLL beside the executable and uses its two exports to check for a
 * runtime and to start environments. load_loader resolves and caches the exports for both of those
 * calls; controllers need an environment made first. Creation is asynchronous: a COM completion
 * handler hands the caller's callback either a retained reference or an Error. Failures that mean
 * the runtime is absent carry ErrorKind::runtime_missing.
 */
#include "platform/win32/webview2_environment.h"

#include <string>
#include <utility>

#include "platform/system/executable_path.h"
#include "platform/system/win32/system_message.h"
#include "platform/win32/com_handler.h"
#include "platform/win32/error_text.h"
#include "support/try.h"

namespace corvan::host::win32 {

namespace {

using CreateEnvironment =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using AvailableVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

// The two entry points resolved from the loader. A Loader with either pointer null is never
// cached.
struct Loader {
  CreateEnvironment create_environment = nullptr;
  AvailableVersion available_version = nullptr;
};

Error missing(std::string_view detail) {
  return Error{"no usable WebView2 runtime was found: " + std::string(detail), ErrorKind::runtime_missing};
}

// The runtime's own answer when it is not installed: the file it looks for does not exist.
bool means_runtime_missing(HRESULT result) {
  return result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
         result == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

// A failure to start the runtime; a missing runtime when the runtime's answer says so.
Error start_failure(HRESULT result) {
  const std::string text = webview2_error_text("cannot start the WebView2 runtime", result);
  if (means_runtime_missing(result)) return missing(text);
  return Error{text};
}

// The loader is found by its full path in the program's folder, never through the DLL search order (a
// file of that name planted in the current folder or on PATH is never loaded), and its own
// dependencies come from its folder and System32 only. It stays loaded for the process's life: the
// runtime's objects may call into it until the end.
Result<Loader> load_loader() {
  // Cached across calls: after the first success, every call returns the same pointers without
  // loading again. A failure leaves the cache empty, so the next call tries again.
  static Loader loaded;
  if (loaded.create_environment != nullptr && loaded.available_version != nullptr) return loaded;
  auto program = system::executable_path();
  if (!program)
    return std::unexpected(missing("cannot find the program's folder: " + program.error().message));
  const std::filesystem::path path = program->parent_path() / webview2_loader_name;
  HMODULE module =
      LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr)
    return std::unexpected(missing("cannot load " + system::utf8_of(path.wstring()) + ": " +
                                   system::win32::system_message(GetLastError())));
  Loader found{.create_environment = reinterpret_cast<CreateEnvironment>(reinterpret_cast<void*>(
                   GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions"))),
               .available_version = reinterpret_cast<AvailableVersion>(reinterpret_cast<void*>(
                   GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")))};
  // A DLL of the right name that lacks either export is freed and reported as a missing runtime.
  if (found.create_environment == nullptr || found.available_version == nullptr) {
    FreeLibrary(module);
    return std::unexpected(missing(system::utf8_of(path.wstring()) + " is not a WebView2 loader"));
  }
  loaded = found;
  return loaded;
}

}  // namespace

// Reads, for example, "cannot create the webview: <system message> (<hresult text>)".
std::string webview2_error_text(std::string_view what, HRESULT result) {
  return std::string(what) + ": " + system::win32::system_message(static_cast<DWORD>(result)) + " (" +
         hresult_text(result) + ")";
}

Result<void> find_webview2_runtime() {
  auto loader = TRY(load_loader());
  LPWSTR version = nullptr;
  // A null first argument asks about the installed runtimes rather than a given browser folder.
  const HRESULT result = loader.available_version(nullptr, &version);
  // Converted before the HRESULT is tested, so take_co_text receives the returned pointer on both
  // paths.
  const std::string found = take_co_text(version);
  if (FAILED(result)) return std::unexpected(missing(webview2_error_text("no runtime version", result)));
  // A success with an empty version string still counts as no runtime.
  if (found.empty()) return std::unexpected(missing("the loader reports no installed runtime"));
  return {};
}

Result<void> create_webview2_environment(const std::filesystem::path& user_data_folder,
                                         EnvironmentReady ready) {
  auto loader = TRY(load_loader());
  // The handler always returns S_OK to the runtime; a failure reaches ready as an Error instead.
  auto handler = ComHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::make(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [ready = std::move(ready)](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
        if (FAILED(result) || environment == nullptr) {
          // A success code with a null environment is reported as E_POINTER.
          ready(std::unexpected(start_failure(FAILED(result) ? result : E_POINTER)));
          return S_OK;
        }
        // COM lends the environment to the handler only for the call, so it is wrapped with retain
        // to keep it past the call.
        ready(ComRef<ICoreWebView2Environment>::retain(environment));
        return S_OK;
      });
  const std::wstring folder = user_data_folder.wstring();
  // An empty path passes null, which leaves the user-data folder to the runtime's default.
  const HRESULT result =
      loader.create_environment(nullptr, folder.empty() ? nullptr : folder.c_str(), nullptr, handler.get());
  // Goes through start_failure too, so a missing runtime reported at once is tagged like one
  // reported later.
  if (FAILED(result)) return std::unexpected(start_failure(result));
  return {};
}

Result<void> create_webview2_controller(ICoreWebView2Environment& environment, HWND window,
                                        ControllerReady ready) {
  auto handler = ComHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::make(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [ready = std::move(ready)](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
        if (FAILED(result) || controller == nullptr) {
          ready(fail(webview2_error_text("cannot create the webview", FAILED(result) ? result : E_POINTER)));
          return S_OK;
        }
        ready(ComRef<ICoreWebView2Controller>::retain(controller));
        return S_OK;
      });
  const HRESULT result = environment.CreateCoreWebView2Controller(window, handler.get());
  // Unlike start_failure, controller errors are never tagged as a missing runtime.
  if (FAILED(result)) return fail(webview2_error_text("cannot create the webview", result));
  return {};
}

}  // namespace corvan::host::win32
