#include "platform/win32/window_icon.h"

#include <cstring>
#include <limits>
#include <vector>

namespace corvan::host::win32 {

namespace {

struct BitmapDeleter {
  void operator()(HBITMAP bitmap) const noexcept { DeleteObject(bitmap); }
};
using UniqueBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;

// A top-down 32-bit DIB section with straight-alpha BGRA pixels, as icons hold them.
UniqueBitmap colour_bitmap(const Image& image) {
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = static_cast<LONG>(image.width);
  header.bV5Height = -static_cast<LONG>(image.height);  // negative: rows top to bottom
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  UniqueBitmap bitmap(CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                       &bits, nullptr, 0));
  ReleaseDC(nullptr, screen);
  if (!bitmap || bits == nullptr) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
  for (std::size_t index = 0; index < pixels; ++index) {
    const std::uint8_t* rgba = &image.rgba[index * 4];
    out[index * 4 + 0] = rgba[2];
    out[index * 4 + 1] = rgba[1];
    out[index * 4 + 2] = rgba[0];
    out[index * 4 + 3] = rgba[3];
  }
  GdiFlush();
  return bitmap;
}

}  // namespace

Result<UniqueIcon> icon_from_image(const Image& image) {
  if (!is_well_formed(image)) return fail("icon image is not well formed");
  if (image.width > static_cast<std::uint32_t>(std::numeric_limits<LONG>::max()) ||
      image.height > static_cast<std::uint32_t>(std::numeric_limits<LONG>::max())) {
    return fail("icon image is too large");
  }
  UniqueBitmap colour = colour_bitmap(image);
  if (!colour) return fail("cannot make the icon's bitmap");
  // A mask of zeros: with a 32-bit colour bitmap the alpha channel decides what shows.
  const std::size_t row_bytes = ((static_cast<std::size_t>(image.width) + 15) / 16) * 2;
  const std::vector<std::uint8_t> zeros(row_bytes * image.height, 0);
  UniqueBitmap mask(
      CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, zeros.data()));
  if (!mask) return fail("cannot make the icon's mask");
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colour.get();
  info.hbmMask = mask.get();
  UniqueIcon icon(CreateIconIndirect(&info));  // copies both bitmaps
  if (!icon) return fail("cannot make the icon");
  return icon;
}

std::uint32_t small_icon_side() {
  constexpr std::uint32_t classic_small_icon_side = 16;
  const int side = GetSystemMetrics(SM_CXSMICON);
  return side > 0 ? static_cast<std::uint32_t>(side) : classic_small_icon_side;
}

Result<UniqueIcon> small_icon_from_image(const Image& image) {
  const std::uint32_t side = small_icon_side();
  if (image.width == side && image.height == side) return icon_from_image(image);
  if (!is_well_formed(image)) return fail("icon image is not well formed");
  return icon_from_image(scale_rgba_area(image, side, side));
}

}  // namespace corvan::host::win32
