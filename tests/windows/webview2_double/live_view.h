// What the user sees of the live mode's webview: a child window of the controller's parent, at the
// controller's bounds, that shows the last frame the emulator's browser rendered (a screencast JPEG,
// decoded with WIC and drawn with GDI) and sends the mouse and keyboard input it receives back to the
// emulator, which hands it to the page. Until a frame comes it shows the default background colour.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace corvan::webview2_double {

class LiveView {
 public:
  explicit LiveView(HWND parent);
  ~LiveView();
  LiveView(const LiveView&) = delete;
  LiveView& operator=(const LiveView&) = delete;

  void set_bounds(const RECT& bounds);
  void set_visible(bool visible);
  void set_background(COLORREF color);
  void focus();
  // A frame of the page: the base64 text of a JPEG or PNG image.
  void show_frame(std::string_view base64_image);

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void paint();
  void send_mouse(const char* type, LPARAM position, const char* button, int clicks);

  HWND window_ = nullptr;
  COLORREF background_ = RGB(255, 255, 255);
  std::vector<std::uint8_t> pixels_;  // top-down 32-bit BGRA
  int width_ = 0;
  int height_ = 0;
  bool pressed_ = false;
};

}  // namespace corvan::webview2_double
