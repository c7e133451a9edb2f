// A Win32 top-level window of the host; its events, their de-duplication and its liveness are the
// window core's (window_core.h). Sizes and positions are physical pixels: the process is per-monitor
// DPI aware (the program's entry point makes it so before any window exists, and the host asks for it
// again when it starts).
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/common/window_core.h"
#include "platform/host.h"
#include "platform/win32/host_webview.h"
#include "platform/win32/window_icon.h"

namespace corvan::host::win32 {

class Win32Host;

class Win32Window final : public WindowCore {
 public:
  // Creates the Win32 window: the title, the inner size in logical pixels at the DPI of the monitor it
  // opens on, centred on that monitor's work area when asked, then shown (and brought forward) when
  // asked.
  static Result<std::unique_ptr<Win32Window>> create(Win32Host& host, WindowOptions options);
  // Destroys the Win32 window if it still exists (without raising events).
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  Result<void> set_theme(Theme theme) override;
  Result<void> set_background_color(Rgba color) override;
  Result<void> set_overlay_icon(const std::optional<Image>& badge) override;
  Result<void> unminimize() override;
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> set_focus() override;
  Result<PhysicalSize> inner_size() const override;
  Result<void> set_inner_size(PhysicalSize size) override;
  Result<PhysicalPosition> outer_position() const override;
  Result<void> set_outer_position(PhysicalPosition position) override;
  Result<double> scale_factor() const override;
  Result<bool> is_maximized() const override;
  Result<void> maximize() override;
  Result<void> unmaximize() override;
  Result<bool> is_minimized() const override;
  Result<void> minimize() override;
  Result<bool> is_fullscreen() const override;
  Result<void> set_fullscreen(bool fullscreen) override;
  Result<bool> is_decorated() const override;
  Result<void> set_decorated(bool decorated) override;
  Result<bool> is_visible() const override;
  void close() override;

  HWND handle() const { return window_; }

 protected:
  Result<Webview*> open_webview(WebviewOptions options) override;
  Webview* current_webview() override;
  void destroy_native() override;

 private:
  struct BrushDeleter {
    void operator()(HBRUSH brush) const noexcept { DeleteObject(brush); }
  };
  using UniqueBrush = std::unique_ptr<std::remove_pointer_t<HBRUSH>, BrushDeleter>;

  Win32Window(Win32Host& host, WindowOptions& options);
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
  Result<void> open(const WindowOptions& options);
  UINT dpi() const;
  // The frame rectangle around a client area of the size, for the window's styles and DPI.
  Result<SIZE> outer_size_for(PhysicalSize inner) const;
  Result<void> apply_icon(const Image& image);
  void fill_background(HDC context) const;
  void note_move();
  void note_size(WPARAM kind, LPARAM size);

  Win32Host& host_;
  HWND window_ = nullptr;
  std::optional<LogicalSize> min_inner_size_;
  UniqueBrush background_;
  UniqueIcon icon_;
  UniqueIcon small_icon_;
  UniqueIcon overlay_;
  bool decorated_ = true;
  bool fullscreen_ = false;
  WINDOWPLACEMENT placement_before_fullscreen_{};
  // Shared with the webview's pending runtime callbacks, which hold it weakly.
  std::shared_ptr<Win32Webview> webview_;
};

}  // namespace corvan::host::win32
