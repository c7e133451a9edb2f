#include "platform/system/program_icon.h"

#include <windows.h>

#include <memory>
#include <type_traits>
#include <vector>

namespace corvan::system {

namespace {

// The identifier of the program's icon group (also that of Windows' default application icon).
constexpr WORD program_icon_resource = 32512;

struct IconHandleDeleter {
  void operator()(HICON icon) const noexcept { DestroyIcon(icon); }
};
struct BitmapHandleDeleter {
  void operator()(HBITMAP bitmap) const noexcept { DeleteObject(bitmap); }
};
using OwnedIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconHandleDeleter>;
using OwnedBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapHandleDeleter>;

// The bitmap's rows top to bottom at the bit depth asked for (32: BGRA; 1: the mask, rows padded to
// four bytes).
bool read_bitmap_rows(HBITMAP bitmap, LONG width, LONG height, WORD bits, std::vector<std::uint8_t>& rows) {
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } format{};
  format.header.biSize = sizeof(format.header);
  format.header.biWidth = width;
  format.header.biHeight = -height;  // negative: top to bottom
  format.header.biPlanes = 1;
  format.header.biBitCount = bits;
  format.header.biCompression = BI_RGB;
  const std::size_t row = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  rows.assign(row * static_cast<std::size_t>(height), 0);
  HDC screen = GetDC(nullptr);
  const int read = GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), rows.data(),
                             reinterpret_cast<BITMAPINFO*>(&format), DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  return read == height;
}

}  // namespace

bool executable_carries_icon() {
  return true;
}

std::optional<RgbaImage> program_icon() {
  const auto width = static_cast<int>(large_icon_side(GetSystemMetrics(SM_CXICON)));
  const auto height = static_cast<int>(large_icon_side(GetSystemMetrics(SM_CYICON)));
  // The group's image that fits the size best, scaled to it when none has it exactly.
  OwnedIcon icon(
      static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(program_icon_resource),
                                    IMAGE_ICON, width, height, LR_DEFAULTCOLOR)));
  if (!icon) return std::nullopt;
  ICONINFO info{};
  if (!GetIconInfo(icon.get(), &info)) return std::nullopt;
  const OwnedBitmap colour(info.hbmColor);
  const OwnedBitmap mask(info.hbmMask);
  if (!colour) return std::nullopt;  // a monochrome icon: its mask holds the image too
  BITMAP colour_format{};
  if (GetObjectW(colour.get(), sizeof(colour_format), &colour_format) == 0 || colour_format.bmWidth <= 0 ||
      colour_format.bmHeight <= 0)
    return std::nullopt;
  std::vector<std::uint8_t> bgra;
  std::vector<std::uint8_t> mask_rows;
  if (!read_bitmap_rows(colour.get(), colour_format.bmWidth, colour_format.bmHeight, 32, bgra))
    return std::nullopt;
  if (mask && !read_bitmap_rows(mask.get(), colour_format.bmWidth, colour_format.bmHeight, 1, mask_rows))
    mask_rows.clear();
  return rgba_from_icon_bitmaps(static_cast<std::uint32_t>(colour_format.bmWidth),
                                static_cast<std::uint32_t>(colour_format.bmHeight), bgra, mask_rows);
}

}  // namespace corvan::system
