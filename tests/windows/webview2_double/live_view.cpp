/*
 * Shows frames of a page in a child window and turns the window's mouse and keyboard messages into
 * JSON input events. A frame arrives as base64 text; it is decoded to bytes with
 * CryptStringToBinaryA, then to top-down BGRA pixels with WIC, and painted with GDI on the next
 * WM_PAINT. The window class starts with DefWindowProcW. The constructor then stores the view in
 * GWLP_USERDATA and swaps in `procedure`, which routes messages to `handle` while that pointer is
 * set. Each input event is recorded as a call named "LiveView::input".
 */
#include "live_view.h"

#include <wincodec.h>
#include <wincrypt.h>
#include <windowsx.h>

#include <optional>
#include <string>

#include "channel.h"
#include "com_object.h"
#include "platform/system/win32/wide_text.h"

namespace corvan::webview2_double {
namespace {

constexpr const wchar_t* live_view_class = L"CorvanWebView2EmulatorView";

struct DecodedImage {
  std::vector<std::uint8_t> pixels;
  int width = 0;
  int height = 0;
};

// Two passes: the first, with no buffer, only reports the size needed; the second fills the
// buffer. The final resize keeps only the count the second pass reports written.
std::optional<std::vector<BYTE>> bytes_of_base64(std::string_view text) {
  DWORD size = 0;
  if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, nullptr, &size,
                            nullptr, nullptr))
    return std::nullopt;
  std::vector<BYTE> bytes(size);
  if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, bytes.data(),
                            &size, nullptr, nullptr))
    return std::nullopt;
  bytes.resize(size);
  return bytes;
}

// Decodes an image (any format WIC knows: the screencast's JPEG or PNG) to top-down BGRA pixels.
std::optional<DecodedImage> decode_image(std::vector<BYTE>& bytes) {
  // CoCreateInstance needs COM to be initialised on this thread, otherwise the frame is dropped.
  // Each out pointer is adopted at once, so every early return releases what was made so far.
  IWICImagingFactory* made = nullptr;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void**>(&made))))
    return std::nullopt;
  auto factory = Ref<IWICImagingFactory>::adopt(made);
  IWICStream* stream_made = nullptr;
  if (FAILED(factory->CreateStream(&stream_made))) return std::nullopt;
  auto stream = Ref<IWICStream>::adopt(stream_made);
  // The stream reads straight from `bytes`, which is why the buffer is taken by reference and must
  // outlive the stream.
  if (FAILED(stream->InitializeFromMemory(bytes.data(), static_cast<DWORD>(bytes.size()))))
    return std::nullopt;
  IWICBitmapDecoder* decoder_made = nullptr;
  if (FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                              &decoder_made)))
    return std::nullopt;
  auto decoder = Ref<IWICBitmapDecoder>::adopt(decoder_made);
  IWICBitmapFrameDecode* frame_made = nullptr;
  // Only the first frame is used, so a multi-frame image shows its first frame.
  if (FAILED(decoder->GetFrame(0, &frame_made))) return std::nullopt;
  auto frame = Ref<IWICBitmapFrameDecode>::adopt(frame_made);
  IWICFormatConverter* converter_made = nullptr;
  if (FAILED(factory->CreateFormatConverter(&converter_made))) return std::nullopt;
  auto converter = Ref<IWICFormatConverter>::adopt(converter_made);
  if (FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                   nullptr, 0.0, WICBitmapPaletteTypeCustom)))
    return std::nullopt;
  UINT width = 0, height = 0;
  // A zero width or height is rejected, so `paint` draws only real images.
  if (FAILED(converter->GetSize(&width, &height)) || width == 0 || height == 0) return std::nullopt;
  DecodedImage image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  // Four bytes a pixel with no row padding, so the stride is width * 4: a 800x600 frame takes
  // 1,920,000 bytes with a 3200-byte stride.
  image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  if (FAILED(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(image.pixels.size()),
                                   image.pixels.data())))
    return std::nullopt;
  return image;
}

void register_view_class() {
  // The static runs the registration once per process. If it fails, CreateWindowExW fails,
  // `window_` stays null and every method checks for that.
  static const bool registered = [] {
    WNDCLASSW type{};
    type.lpfnWndProc = DefWindowProcW;  // replaced by the view's own once it exists
    type.hInstance = GetModuleHandleW(nullptr);
    type.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    type.lpszClassName = live_view_class;
    return RegisterClassW(&type) != 0;
  }();
  (void)registered;
}

// Input on the view goes to the emulator, which dispatches it to the page as the user's.
void live_send_input(nlohmann::json event) {
  // The event is the call's only argument.
  record_call("LiveView::input", nlohmann::json::array({std::move(event)}));
}

}  // namespace

LiveView::LiveView(HWND parent) {
  register_view_class();
  RECT client{};
  GetClientRect(parent, &client);
  // Covers the parent's whole client area until set_bounds gives the controller's bounds.
  window_ = CreateWindowExW(0, live_view_class, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                            client.right - client.left, client.bottom - client.top, parent, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  if (window_ == nullptr) return;
  // The pointer is stored before the procedure is swapped, so the first message the new procedure
  // sees finds the view. Messages sent during creation went to DefWindowProcW.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&LiveView::procedure));
}

LiveView::~LiveView() {
  if (window_ != nullptr) {
    // Clearing the pointer first makes messages sent during DestroyWindow fall through to
    // DefWindowProcW instead of reaching a view being destroyed.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

void LiveView::set_bounds(const RECT& bounds) {
  if (window_ != nullptr)
    MoveWindow(window_, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
               TRUE);
}

void LiveView::set_visible(bool visible) {
  // SW_SHOWNA shows the window without activating it.
  if (window_ != nullptr) ShowWindow(window_, visible ? SW_SHOWNA : SW_HIDE);
}

void LiveView::set_background(COLORREF color) {
  background_ = color;
  if (window_ != nullptr) InvalidateRect(window_, nullptr, FALSE);
}

void LiveView::focus() {
  if (window_ != nullptr) SetFocus(window_);
}

// A frame that fails to decode is dropped, and the previous frame stays on screen.
void LiveView::show_frame(std::string_view base64_image) {
  auto bytes = bytes_of_base64(base64_image);
  if (!bytes) return;
  auto image = decode_image(*bytes);
  if (!image) return;
  pixels_ = std::move(image->pixels);
  width_ = image->width;
  height_ = image->height;
  if (window_ != nullptr) InvalidateRect(window_, nullptr, FALSE);
}

LRESULT CALLBACK LiveView::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* view = reinterpret_cast<LiveView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (view == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return view->handle(message, wparam, lparam);
}

void LiveView::paint() {
  PAINTSTRUCT paint{};
  HDC context = BeginPaint(window_, &paint);
  RECT client{};
  GetClientRect(window_, &client);
  if (width_ > 0 && height_ > 0) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width_;
    // A negative height marks the rows as top-down, matching the decoded pixels.
    info.bmiHeader.biHeight = -height_;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(context, 0, 0, static_cast<DWORD>(width_), static_cast<DWORD>(height_), 0, 0, 0,
                      static_cast<UINT>(height_), pixels_.data(), &info, DIB_RGB_COLORS);
    // Excludes the image so the background fill below paints only what the frame leaves uncovered.
    // For an 800x600 frame in a 1000x700 window, that is a 200-pixel strip on the right and a
    // 100-pixel strip at the bottom.
    ExcludeClipRect(context, 0, 0, width_, height_);
  }
  HBRUSH brush = CreateSolidBrush(background_);
  FillRect(context, &client, brush);
  DeleteObject(brush);
  EndPaint(window_, &paint);
}

// `position` is the client-relative lparam of a mouse message.
void LiveView::send_mouse(const char* type, LPARAM position, const char* button, int clicks) {
  live_send_input(nlohmann::json{{"type", type},
                                 {"x", GET_X_LPARAM(position)},
                                 {"y", GET_Y_LPARAM(position)},
                                 {"button", button},
                                 {"clickCount", clicks}});
}

LRESULT LiveView::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT:
      paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the frame covers it
    case WM_MOUSEACTIVATE:
      // Taking focus on a click makes the key and character messages come to this window.
      SetFocus(window_);
      return MA_ACTIVATE;
    case WM_MOUSEMOVE:
      // `pressed_` tracks only the left button, so a drag with the right button moves with "none".
      send_mouse("mouseMoved", lparam, pressed_ ? "left" : "none", 0);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      pressed_ = message == WM_LBUTTONDOWN;
      // Capture keeps moves and the release coming here when the pointer leaves the window.
      SetCapture(window_);
      send_mouse("mousePressed", lparam, message == WM_LBUTTONDOWN ? "left" : "right", 1);
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      pressed_ = false;
      ReleaseCapture();
      send_mouse("mouseReleased", lparam, message == WM_LBUTTONUP ? "left" : "right", 1);
      return 0;
    case WM_MOUSEWHEEL: {
      // Unlike the other mouse messages, the wheel's lparam is in screen coordinates.
      POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      ScreenToClient(window_, &point);
      live_send_input(nlohmann::json{{"type", "mouseWheel"},
                                     {"x", point.x},
                                     {"y", point.y},
                                     {"button", "none"},
                                     {"deltaY", -GET_WHEEL_DELTA_WPARAM(wparam)}});
      return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
      // The key's virtual-key code is sent as its code.
      live_send_input(
          nlohmann::json{{"type", message == WM_KEYDOWN || message == WM_SYSKEYDOWN ? "rawKeyDown" : "keyUp"},
                         {"code", static_cast<int>(wparam)}});
      return 0;
    case WM_CHAR: {
      const wchar_t character[2] = {static_cast<wchar_t>(wparam), 0};
      // Control characters below 0x20 other than carriage return and tab are not sent as text; for
      // example, backspace (0x08) arrives only as its key down and key up.
      if (character[0] >= 0x20 || character[0] == L'\r' || character[0] == L'\t')
        live_send_input(nlohmann::json{{"type", "char"}, {"text", system::utf8_of(character)}});
      return 0;
    }
    default:
      return DefWindowProcW(window_, message, wparam, lparam);
  }
}

}  // namespace corvan::webview2_double
