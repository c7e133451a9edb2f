#include "platform/win32/host_window.h"

#include <algorithm>
#include <utility>

#include "platform/system/win32/wide_text.h"
#include "platform/win32/error_text.h"
#include "platform/win32/monitors.h"
#include "platform/win32/runtime_missing_dialog.h"
#include "platform/win32/taskbar_overlay.h"
#include "platform/win32/title_bar_theme.h"
#include "platform/win32/win32_host.h"
#include "support/try.h"

namespace corvan::host::win32 {

namespace {

constexpr wchar_t window_class_name[] = L"CorvanWindow";
// The identifier of the program's own icon (the icon group of its resources); also IDI_APPLICATION.
constexpr WORD program_icon_id = 32512;
// The frame parts that decorations add and full screen removes.
constexpr LONG_PTR frame_styles = WS_CAPTION | WS_THICKFRAME;

Result<void> register_window_class(WNDPROC procedure) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  // The program's icon when it has one; Windows' default application icon otherwise.
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(program_icon_id));
  if (window_class.hIcon == nullptr)
    window_class.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(program_icon_id));
  // The small icon from the group's own small image, rather than the large one scaled down.
  window_class.hIconSm =
      static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(program_icon_id), IMAGE_ICON,
                                    GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.lpszClassName = window_class_name;
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return fail("cannot register the window class: " + last_error_text(GetLastError()));
  }
  return {};
}

LONG scale_to_dpi(std::uint32_t logical, UINT dpi) {
  return MulDiv(static_cast<int>(std::min<std::uint32_t>(logical, 0x7FFF)), static_cast<int>(dpi), 96);
}

PhysicalSize size_of(const RECT& rect) {
  return {static_cast<std::uint32_t>(std::max<LONG>(rect.right - rect.left, 0)),
          static_cast<std::uint32_t>(std::max<LONG>(rect.bottom - rect.top, 0))};
}

}  // namespace

Win32Window::Win32Window(Win32Host& host, WindowOptions& options)
    : WindowCore(host, options.label), host_(host), min_inner_size_(options.min_inner_size) {}

Result<std::unique_ptr<Win32Window>> Win32Window::create(Win32Host& host, WindowOptions options) {
  std::unique_ptr<Win32Window> window(new Win32Window(host, options));
  TRY(window->open(options));
  return window;
}

Result<void> Win32Window::open(const WindowOptions& options) {
  auto title = system::strict_wide_of(options.title);
  if (!title) return fail("the window title is not UTF-8");
  if (auto registered = register_window_class(&Win32Window::window_procedure); !registered) return registered;
  // Hidden at first: it is sized, placed and painted before it shows.
  HWND created =
      CreateWindowExW(0, window_class_name, title->c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (created == nullptr) return fail("cannot create the window: " + last_error_text(GetLastError()));

  const UINT window_dpi = dpi();
  const auto outer =
      TRY(outer_size_for({static_cast<std::uint32_t>(scale_to_dpi(options.inner_size.width, window_dpi)),
                          static_cast<std::uint32_t>(scale_to_dpi(options.inner_size.height, window_dpi))}));
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  int x = 0, y = 0;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  if (options.centered && GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
    const RECT& work = monitor.rcWork;
    x = work.left + ((work.right - work.left) - outer.cx) / 2;
    y = work.top + ((work.bottom - work.top) - outer.cy) / 2;
  } else {
    flags |= SWP_NOMOVE;
  }
  SetWindowPos(window_, nullptr, x, y, outer.cx, outer.cy, flags);

  (void)set_background_color(options.background);
  (void)set_theme(options.theme);
  if (options.icon) (void)apply_icon(*options.icon);
  if (options.visible) {
    ShowWindow(window_, options.focused ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE);
    UpdateWindow(window_);
    if (options.focused) SetForegroundWindow(window_);
  }
  return {};
}

Win32Window::~Win32Window() {
  destroy_native();
}

void Win32Window::destroy_native() {
  if (window_ == nullptr) return;
  report_destroying();
  DestroyWindow(window_);  // WM_NCDESTROY forgets the handle
}

UINT Win32Window::dpi() const {
  const UINT found = GetDpiForWindow(window_);
  return found != 0 ? found : static_cast<UINT>(dpi_of_scale_1);
}

Result<SIZE> Win32Window::outer_size_for(PhysicalSize inner) const {
  RECT frame{0, 0, static_cast<LONG>(std::min<std::uint32_t>(inner.width, 0x7FFFFFF)),
             static_cast<LONG>(std::min<std::uint32_t>(inner.height, 0x7FFFFFF))};
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
  const auto extended = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE));
  if (!AdjustWindowRectExForDpi(&frame, style, FALSE, extended, dpi())) {
    return fail("cannot compute the window frame: " + last_error_text(GetLastError()));
  }
  return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

// ---- Messages ----

LRESULT CALLBACK Win32Window::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  // WM_GETMINMAXINFO comes before WM_NCCREATE, when the window has no object yet.
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return self->handle_message(message, wparam, lparam);
}

LRESULT Win32Window::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  HWND window = window_;
  switch (message) {
    case WM_ERASEBKGND:
      fill_background(reinterpret_cast<HDC>(wparam));
      return 1;
    case WM_GETMINMAXINFO:
      if (min_inner_size_) {
        const UINT window_dpi = dpi();
        const auto outer =
            outer_size_for({static_cast<std::uint32_t>(scale_to_dpi(min_inner_size_->width, window_dpi)),
                            static_cast<std::uint32_t>(scale_to_dpi(min_inner_size_->height, window_dpi))});
        if (outer) {
          auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
          limits->ptMinTrackSize = POINT{outer->cx, outer->cy};
        }
      }
      return 0;
    case WM_DPICHANGED: {
      // Moved to a monitor of another scale: take the size Windows proposes for it.
      const auto* proposed = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, proposed->left, proposed->top, proposed->right - proposed->left,
                   proposed->bottom - proposed->top, SWP_NOZORDER | SWP_NOACTIVATE);
      // The client area may keep its size in pixels across the change: the webview fits it again.
      if (webview_) webview_->fit_to_window();
      return 0;
    }
    case WM_ACTIVATE: {
      const LRESULT result = DefWindowProcW(window, message, wparam, lparam);
      if (LOWORD(wparam) != WA_INACTIVE && webview_) webview_->take_focus();
      return result;
    }
    case WM_DESTROY:
      // The webview's own windows go with this one: its controller is closed first.
      if (webview_) webview_->close();
      return 0;
    case WM_MOVE:
      // A minimised window is parked off the screen: neither the runtime nor the handlers hear of it.
      if (webview_ && !IsIconic(window)) webview_->window_moved();
      note_move();
      return 0;
    case WM_SIZE:
      if (webview_) {
        // A minimised window's page is hidden, so that the runtime stops rendering and throttles it.
        webview_->show_page(wparam != SIZE_MINIMIZED);
        if (wparam != SIZE_MINIMIZED) webview_->fit_to_window();
      }
      note_size(wparam, lparam);
      return 0;
    case WM_CLOSE:
      // Never vetoed: the handlers run, then the window goes (and this object with it).
      report_close_requested();
      // A handler that ended the host has destroyed every window, this object with it.
      if (!IsWindow(window)) return 0;
      report_destroying();
      DestroyWindow(window);
      return 0;
    case WM_NCDESTROY: {
      const LRESULT result = DefWindowProcW(window, message, wparam, lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      window_ = nullptr;
      if (overlay_) overlay_.reset();
      report_destroyed();  // may delete this window: nothing may follow
      return result;
    }
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

void Win32Window::fill_background(HDC context) const {
  RECT client{};
  GetClientRect(window_, &client);
  FillRect(context, &client, background_.get());
}

void Win32Window::note_move() {
  if (IsIconic(window_)) return;  // a minimised window is parked far off the screen
  if (auto position = outer_position()) report_moved(*position);
}

void Win32Window::note_size(WPARAM kind, LPARAM size) {
  if (kind == SIZE_MINIMIZED) return;  // the client area is not shown, its size stays
  report_resized(PhysicalSize{LOWORD(size), HIWORD(size)});
}

void Win32Window::close() {
  // As the close button does: the request comes from the loop, after the caller has returned.
  if (window_ != nullptr) PostMessageW(window_, WM_CLOSE, 0, 0);
}

// ---- Appearance ----

Result<void> Win32Window::set_theme(Theme theme) {
  if (auto ok = alive(); !ok) return ok;
  return apply_title_bar_theme(window_, theme);
}

Result<void> Win32Window::set_background_color(Rgba color) {
  if (auto ok = alive(); !ok) return ok;
  // A top-level window has no transparency of its own: the colour is painted opaque.
  UniqueBrush brush(CreateSolidBrush(RGB(color.red, color.green, color.blue)));
  if (!brush) return fail("cannot make the background brush");
  background_ = std::move(brush);
  InvalidateRect(window_, nullptr, TRUE);
  return {};
}

// The image as the large icon (Alt+Tab, the taskbar) and, scaled to the system's small-icon size, as
// the title bar's small icon.
Result<void> Win32Window::apply_icon(const Image& image) {
  auto icon = TRY(icon_from_image(image));
  auto title_bar_icon = TRY(small_icon_from_image(image));
  SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon.get()));
  SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(title_bar_icon.get()));
  // The window no longer shows the ones these replace.
  icon_ = std::move(icon);
  small_icon_ = std::move(title_bar_icon);
  return {};
}

Result<void> Win32Window::set_overlay_icon(const std::optional<Image>& badge) {
  if (auto ok = alive(); !ok) return ok;
  if (!badge) {
    auto removed = set_taskbar_overlay(window_, nullptr);
    if (removed) overlay_.reset();
    return removed;
  }
  auto icon = TRY(icon_from_image(*badge));
  if (auto shown = set_taskbar_overlay(window_, icon.get()); !shown) return shown;
  overlay_ = std::move(icon);
  return {};
}

// ---- Bringing forward ----

Result<void> Win32Window::unminimize() {
  if (auto ok = alive(); !ok) return ok;
  if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
  return {};
}

Result<void> Win32Window::show() {
  if (auto ok = alive(); !ok) return ok;
  ShowWindow(window_, SW_SHOW);
  return {};
}

Result<void> Win32Window::hide() {
  if (auto ok = alive(); !ok) return ok;
  ShowWindow(window_, SW_HIDE);
  return {};
}

Result<void> Win32Window::set_focus() {
  if (auto ok = alive(); !ok) return ok;
  // Windows lets a process take the foreground only in some cases (the user's last input was in it, or
  // the foreground process allowed it): the refusal is reported.
  if (!SetForegroundWindow(window_))
    return fail("Windows did not bring window " + label() + " to the foreground");
  return {};
}

// ---- Placement ----

Result<PhysicalSize> Win32Window::inner_size() const {
  TRY(alive());
  RECT client{};
  if (!GetClientRect(window_, &client))
    return fail("cannot read the client area: " + last_error_text(GetLastError()));
  return size_of(client);
}

Result<void> Win32Window::set_inner_size(PhysicalSize size) {
  if (auto ok = alive(); !ok) return ok;
  auto outer = TRY(outer_size_for(size));
  if (!SetWindowPos(window_, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)) {
    return fail("cannot resize the window: " + last_error_text(GetLastError()));
  }
  return {};
}

Result<PhysicalPosition> Win32Window::outer_position() const {
  TRY(alive());
  RECT frame{};
  if (!GetWindowRect(window_, &frame))
    return fail("cannot read the window frame: " + last_error_text(GetLastError()));
  return PhysicalPosition{frame.left, frame.top};
}

Result<void> Win32Window::set_outer_position(PhysicalPosition position) {
  if (auto ok = alive(); !ok) return ok;
  if (!SetWindowPos(window_, nullptr, position.x, position.y, 0, 0,
                    SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)) {
    return fail("cannot move the window: " + last_error_text(GetLastError()));
  }
  return {};
}

Result<double> Win32Window::scale_factor() const {
  TRY(alive());
  return static_cast<double>(dpi()) / dpi_of_scale_1;
}

Result<bool> Win32Window::is_maximized() const {
  TRY(alive());
  return IsZoomed(window_) != FALSE;
}

Result<void> Win32Window::maximize() {
  if (auto ok = alive(); !ok) return ok;
  ShowWindow(window_, SW_MAXIMIZE);
  return {};
}

Result<void> Win32Window::unmaximize() {
  if (auto ok = alive(); !ok) return ok;
  if (IsZoomed(window_)) ShowWindow(window_, SW_RESTORE);
  return {};
}

Result<bool> Win32Window::is_minimized() const {
  TRY(alive());
  return IsIconic(window_) != FALSE;
}

Result<void> Win32Window::minimize() {
  if (auto ok = alive(); !ok) return ok;
  ShowWindow(window_, SW_MINIMIZE);
  return {};
}

Result<bool> Win32Window::is_fullscreen() const {
  TRY(alive());
  return fullscreen_;
}

// Full screen is a frameless window over the whole monitor it is on; leaving it puts back the frame (as
// the decorations ask) and the placement from before, maximised or not.
Result<void> Win32Window::set_fullscreen(bool fullscreen) {
  if (auto ok = alive(); !ok) return ok;
  if (fullscreen == fullscreen_) return {};
  const LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
  if (fullscreen) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (!GetWindowPlacement(window_, &placement) ||
        !GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor)) {
      return fail("cannot read the window's placement: " + last_error_text(GetLastError()));
    }
    placement_before_fullscreen_ = placement;
    fullscreen_ = true;
    // A maximised window is restored first, so that it covers the monitor as a normal window does; the
    // placement kept above maximises it again when full screen ends.
    if (IsZoomed(window_)) ShowWindow(window_, SW_RESTORE);
    SetWindowLongPtrW(window_, GWL_STYLE, style & ~frame_styles);
    const RECT& area = monitor.rcMonitor;
    SetWindowPos(window_, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
                 SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    return {};
  }
  fullscreen_ = false;
  SetWindowLongPtrW(window_, GWL_STYLE, decorated_ ? (style | frame_styles) : (style & ~frame_styles));
  // The normal rectangle first, then maximised again when it was: the maximised rectangle is worked out
  // anew for the frame the window has now.
  WINDOWPLACEMENT normal = placement_before_fullscreen_;
  const bool was_maximized = normal.showCmd == SW_SHOWMAXIMIZED;
  normal.showCmd = SW_SHOWNORMAL;
  SetWindowPlacement(window_, &normal);
  SetWindowPos(window_, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
  if (was_maximized) ShowWindow(window_, SW_MAXIMIZE);
  return {};
}

Result<bool> Win32Window::is_decorated() const {
  TRY(alive());
  return decorated_;
}

// The frame (title bar and sizing border) comes and goes; the frame rectangle stays where it is. In full
// screen only the wish is kept, for when full screen ends.
Result<void> Win32Window::set_decorated(bool decorated) {
  if (auto ok = alive(); !ok) return ok;
  decorated_ = decorated;
  if (fullscreen_) return {};
  const LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
  SetWindowLongPtrW(window_, GWL_STYLE, decorated ? (style | frame_styles) : (style & ~frame_styles));
  SetWindowPos(
      window_, nullptr, 0, 0, 0, 0,
      SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return {};
}

Result<bool> Win32Window::is_visible() const {
  TRY(alive());
  return IsWindowVisible(window_) != FALSE;
}

// ---- Webview ----

// A missing runtime is told to the user (the window is hidden first, so only the message shows) and
// the creation fails; other failures fail it silently.
Result<Webview*> Win32Window::open_webview(WebviewOptions options) {
  auto created = Win32Webview::create(host_, *this, std::move(options));
  if (!created) {
    if (created.error().kind == ErrorKind::runtime_missing) {
      ShowWindow(window_, SW_HIDE);
      (void)show_webview_runtime_missing(host_.system_opener());
    }
    return std::unexpected(std::move(created.error()));
  }
  webview_ = std::move(*created);
  return webview_.get();
}

Webview* Win32Window::current_webview() {
  return webview_.get();
}

}  // namespace corvan::host::win32
