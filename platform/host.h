// The operations the shell needs of its window, event loop and webview host. The core includes only
// this header; each host (gtk, win32, fake) implements it. No platform header may appear here.
//
// Threads: every operation below is called on the main thread (the thread that runs Host::run), except
// Host::post, which any thread may call. Every callback the host invokes runs on the main thread.
//
// Errors: operations report failures as corvan::Result; nothing throws out of a host. Callbacks given to
// a host must not throw either (a host calls them from the platform's C event loop).
//
// Page-side command entry point: in the main frame of every document of a webview, and only there, the
// host defines the function
//
//     window.__CORVAN_INVOKE__(command, args) -> Promise
//
// as a frozen, non-writable, non-configurable property, before any document-start script or page
// script runs. The promise resolves with the command handler's JSON value, or rejects with an Error
// whose message is the refusal text of the access check, "Command <name> not found", or the handler's
// error text. Frames inside the page get no entry point of their own, and a cross-origin frame cannot
// reach the host's command channel at all. (A same-origin frame can call its parent's entry point, as
// it can run any script in its parent; such a call is the main frame's call.)
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/error.h"
#include "support/rgba_image.h"

namespace corvan::host {

// Where the host serves the shell's built-in pages. A host uses either its own URL scheme (WebKitGTK)
// or a reserved host name (WebView2 serves them from a name under ".localhost"); the other field is
// empty.
struct LocalContentOrigin {
  std::string scheme{};  // e.g. a custom scheme; "" when the host uses a reserved host name
  std::string host{};    // e.g. a reserved host name; "" when the host uses a custom scheme
};

// Hands a URL to the operating system's default handler (browser, mail, telephony). Fire and forget:
// implementations never block and drop every failure.
class SystemOpener {
 public:
  virtual ~SystemOpener() = default;
  virtual void open_url(std::string_view url) = 0;
};

// ---- Values --------------------------------------------------------------------------------------

struct Rgba {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Window icons and badges: the shell's one image type (8-bit straight-alpha RGBA, rows top to bottom).
using Image = ::corvan::RgbaImage;

enum class Theme { light, dark };

// Logical pixels are what the user's scale setting turns into physical pixels:
// physical = logical x scale factor.
struct LogicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

// A monitor's rectangle on the virtual screen, in physical pixels.
struct Monitor {
  std::string name{};
  PhysicalPosition position{};
  PhysicalSize size{};
  double scale_factor = 1.0;
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

// ---- Window events -------------------------------------------------------------------------------

struct WindowMoved {
  PhysicalPosition position{};  // the new outer position
};
struct WindowResized {
  PhysicalSize size{};  // the new inner size
};
struct WindowCloseRequested {};
using WindowEvent = std::variant<WindowMoved, WindowResized, WindowCloseRequested>;

class Window;
class Webview;
class Host;

using WindowEventHandler = std::function<void(Window&, const WindowEvent&)>;

// ---- Webview options -----------------------------------------------------------------------------

enum class PageLoadPhase {
  started,   // a main-frame navigation the policy allowed has started loading its document
  finished,  // that load ended with a new document in place of the one shown before (or its fallback)
  // That load ended and left the document shown before it in place: refused on a redirect hop,
  // cancelled, an answer without a document (204, a download), a failure that keeps the page.
  abandoned,
};

// Why the webview shows a fallback page instead of the document it was loading or showing.
enum class FallbackReason {
  load_failed,           // a main-frame load failed (no network, server down, TLS error, ...)
  content_process_lost,  // the page's process was lost again soon after a reload had recovered it
};

struct WebviewOptions {
  std::string label{};  // "" means the window's label
  std::string url{};    // the first document
  // Added, in this order, as document-start scripts of the main frame only (never of frames inside
  // the page); they run after the host's command entry point exists and before the page's scripts.
  std::vector<std::string> document_start_scripts{};
  // The navigation policy of the main frame: true lets a navigation load, false refuses it. Asked with
  // the target URL of a navigation, and of each redirect hop, before any request for it leaves; a host
  // may have to ask before it can tell the main frame's navigations from those of frames inside the
  // page (which the answer then does not bind), so this only judges and must do nothing else.
  // Empty: every navigation proceeds.
  std::function<bool(std::string_view url)> allows_navigation{};
  // Told once for each navigation of the main frame that allows_navigation refused, after it was
  // stopped and before any request for it left; never for frames inside the page.
  std::function<void(std::string_view url)> on_refused_navigation{};
  // Told when a main-frame load starts (as soon as an allowed navigation begins, before its document
  // commits) and when it ends, finished or abandoned. Loads are paired: one is open at a time; a
  // navigation that replaces one before its document committed carries that load on.
  std::function<void(PageLoadPhase)> on_page_load{};
  // The page shown instead of the engine's own error text: given the URL that failed (or that was
  // shown when the content process was lost) and why, the URL of a page to load in its place. Empty
  // function or empty result: the document shown stays.
  std::function<std::string(std::string_view url, FallbackReason why)> fallback_page{};
  // A page's request for a new window (window.open, a link with a target) never opens one. Its URL
  // goes here only when the user asked for it (a gesture) in the top document and its scheme is http,
  // https, mailto or tel; anything else is dropped. Empty: the host's SystemOpener gets it.
  std::function<void(std::string_view url)> on_new_window{};
  Rgba background{255, 255, 255, 255};
  // The browsing profile (cookies, storage) lives in data_folder and the engine's cache in
  // cache_folder ("" means a "cache" folder inside data_folder). An empty data_folder gives a profile
  // that is dropped when the webview ends.
  std::filesystem::path data_folder{};
  std::filesystem::path cache_folder{};
};

// ---- Window --------------------------------------------------------------------------------------

struct WindowOptions {
  std::string label{};
  std::string title{};
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size{};  // none: no minimum beyond the platform's
  bool centered = true;
  Rgba background{255, 255, 255, 255};
  Theme theme = Theme::light;
  std::optional<Image> icon{};  // none: the platform's default icon
  bool visible = true;
  bool focused = true;
  // The application's identifier: on Linux its desktop entry is "<application_id>.desktop", which docks
  // know the application by. Empty: the window belongs to no such entry.
  std::string application_id{};
};

// A top-level window. It stays valid until it is destroyed (the user closed it, Window::close, or the
// host's exit); find it again by label rather than keeping the pointer across events.
class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  // Appearance.
  virtual Result<void> set_theme(Theme theme) = 0;
  virtual Result<void> set_background_color(Rgba color) = 0;
  // Shows the image as a badge over the window's icon (taskbar overlay); none removes it.
  virtual Result<void> set_overlay_icon(const std::optional<Image>& badge) = 0;
  // Tells the desktop the badge's count where it reads counts rather than icons (0: no badge). Hosts
  // whose desktop has no such place do nothing. Best effort: nothing is reported back.
  virtual void announce_badge_count(std::uint64_t /*count*/) {}

  // Bringing the window forward; each step may fail on its own.
  virtual Result<void> unminimize() = 0;
  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> set_focus() = 0;

  // Placement, in physical pixels. The inner size is the client area; the outer position is the
  // top-left corner of the frame on the virtual screen.
  virtual Result<PhysicalSize> inner_size() const = 0;
  virtual Result<void> set_inner_size(PhysicalSize size) = 0;
  virtual Result<PhysicalPosition> outer_position() const = 0;
  virtual Result<void> set_outer_position(PhysicalPosition position) = 0;
  virtual Result<double> scale_factor() const = 0;
  virtual Result<bool> is_maximized() const = 0;
  virtual Result<void> maximize() = 0;
  virtual Result<void> unmaximize() = 0;
  virtual Result<bool> is_minimized() const = 0;
  virtual Result<void> minimize() = 0;
  virtual Result<bool> is_fullscreen() const = 0;
  virtual Result<void> set_fullscreen(bool fullscreen) = 0;
  virtual Result<bool> is_decorated() const = 0;
  virtual Result<void> set_decorated(bool decorated) = 0;
  virtual Result<bool> is_visible() const = 0;

  // Moved, resized and close-requested events, delivered on the main thread in the order added. A
  // close request is never vetoed: the window is destroyed right after the handlers ran.
  virtual void add_event_handler(WindowEventHandler handler) = 0;

  // Asks the window to close, as the user's close button does (close-requested event, then destroyed).
  virtual void close() = 0;

  // The window's one webview; created at most once.
  virtual Result<Webview*> create_webview(WebviewOptions options) = 0;
  virtual Webview* webview() = 0;
};

// ---- Webview -------------------------------------------------------------------------------------

class Webview {
 public:
  virtual ~Webview() = default;

  virtual const std::string& label() const = 0;
  virtual Window& window() = 0;

  // The URL of the document shown now (not of a navigation still in progress).
  virtual Result<std::string> url() const = 0;
  // Queues the script for the main frame of the document shown when it runs; not awaited, errors
  // ignored.
  virtual void evaluate_script(std::string_view script) = 0;
  virtual Result<void> set_background_color(Rgba color) = 0;
};

// ---- Commands from pages -------------------------------------------------------------------------

// One call of window.__CORVAN_INVOKE__, as the host saw it. The window, webview and page URL are the
// host's own findings, never taken from the page's word.
struct CommandCall {
  std::string command{};
  nlohmann::json args{};  // the page's arguments (null when it gave none)
  std::string window_label{};
  std::string webview_label{};
  std::string page_url{};  // the main frame's current document URL
};

// Runs before the handler for every call; an error refuses the call and its message becomes the
// page's rejection text.
using AccessCheck = std::function<Result<void>(const CommandCall&)>;
// Runs on the main thread after the access check admitted the call; the value resolves the page's
// promise, an error rejects it with the error's message.
using CommandHandler = std::function<Result<nlohmann::json>(const CommandCall&, Webview& caller)>;

// ---- Local content -------------------------------------------------------------------------------

struct Asset {
  std::vector<std::uint8_t> bytes{};
  std::string content_type{};             // e.g. "text/html"
  std::string content_security_policy{};  // sent as the Content-Security-Policy header when not empty
};

// Answers a request to the local content origin: given the URL's path ("/index.html"; "/" or "" for
// the root), the asset, or none for "not found".
using AssetProvider = std::function<std::optional<Asset>(std::string_view path)>;

// ---- Host ----------------------------------------------------------------------------------------

using SetupHook = std::function<Result<void>(Host&)>;

class Host {
 public:
  virtual ~Host() = default;

  // Runs the event loop on the calling thread (the main thread). The setup hook runs once, right after
  // the loop has started. The loop ends after the exit event when the last window has been destroyed,
  // or when quit() is called. A failing setup hook ends it at once, without the exit event, and run
  // returns that error.
  virtual Result<void> run(SetupHook setup) = 0;
  // Ends the loop: exit handlers run (windows still exist), then every window is destroyed.
  virtual void quit() = 0;
  // The application exit event, in the order added.
  virtual void add_exit_handler(std::function<void()> handler) = 0;

  // Queues a task for the main thread; safe from any thread. Tasks run in the order posted. Tasks
  // still queued when the host ends are dropped without running.
  virtual void post(std::function<void()> task) = 0;

  // Windows. Labels are unique: creating a second window with a label in use fails.
  virtual Result<Window*> create_window(WindowOptions options) = 0;
  virtual Window* find_window(std::string_view label) = 0;
  // Called with every window right after it has been created.
  virtual void add_window_created_handler(std::function<void(Window&)> handler) = 0;
  virtual Result<std::vector<Monitor>> monitors() const = 0;

  // Page commands: the access check (none installed refuses every call), then the handler registered
  // under the command's name ("Command <name> not found" when there is none).
  virtual void set_access_check(AccessCheck check) = 0;
  virtual void register_command(std::string name, CommandHandler handler) = 0;

  // The local content origin and its pages.
  virtual void set_asset_provider(AssetProvider provider) = 0;
  virtual LocalContentOrigin local_content_origin() const = 0;
  // The absolute URL of a path on the local content origin, e.g. "/index.html".
  virtual std::string local_content_url(std::string_view path) const = 0;

  virtual SystemOpener& system_opener() = 0;

  // Per-user folders of the platform; the shell joins its identifier to them. Local (not roaming)
  // application data, such as the browsing profile:
  virtual Result<std::filesystem::path> local_data_folder() const = 0;
  // Caches that may be deleted at any time:
  virtual Result<std::filesystem::path> cache_folder() const = 0;
  // Where applications keep per-user settings that follow the user (roaming data).
  virtual Result<std::filesystem::path> config_folder() const = 0;
};

// The host this build was made with (gtk, win32 or fake): each host library defines it. Fails when the
// platform cannot give a window system (for example no display).
Result<std::unique_ptr<Host>> create_host();

}  // namespace corvan::host
