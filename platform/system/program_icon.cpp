/*
 * Turns an icon's colour bitmap and mask into RGBA and chooses the large-icon side, using only
 * arithmetic and no system call.
 */
#include "platform/system/program_icon.h"

#include <algorithm>

namespace corvan::system {

// A reported 0 or -1 gives 32; a reported 48 gives 48.
std::uint32_t large_icon_side(int reported) {
  constexpr std::uint32_t classic_large_icon_side = 32;
  return reported < 1 ? classic_large_icon_side : static_cast<std::uint32_t>(reported);
}

std::optional<RgbaImage> rgba_from_icon_bitmaps(std::uint32_t width, std::uint32_t height,
                                                std::span<const std::uint8_t> bgra,
                                                std::span<const std::uint8_t> mask) {
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  // Mask rows are padded to whole 32-bit words: width 20 gives 4 bytes a row, width 33 gives 8.
  const std::size_t mask_row = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
  // The sizes are checked before any indexing, so every read and write below stays in range;
  // pixels is computed in size_t so the product cannot overflow 32 bits.
  if (width == 0 || height == 0 || bgra.size() != pixels * 4) return std::nullopt;
  RgbaImage image{.width = width, .height = height, .rgba = std::vector<std::uint8_t>(pixels * 4)};
  bool any_alpha = false;
  for (std::size_t index = 0; index < pixels; ++index) {
    image.rgba[index * 4 + 0] = bgra[index * 4 + 2];
    image.rgba[index * 4 + 1] = bgra[index * 4 + 1];
    image.rgba[index * 4 + 2] = bgra[index * 4 + 0];
    image.rgba[index * 4 + 3] = bgra[index * 4 + 3];
    any_alpha = any_alpha || bgra[index * 4 + 3] != 0;
  }
  // A single nonzero alpha means the bitmap has an alpha channel, and the mask is then not needed
  // or checked.
  if (any_alpha) return image;
  if (mask.size() < mask_row * height) return std::nullopt;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // Pixel x sits in byte x/8, most significant bit first: x = 10 reads byte 1, bit 5.
      const std::uint8_t byte = mask[y * mask_row + x / 8];
      const bool transparent = ((byte >> (7 - x % 8)) & 1) != 0;
      image.rgba[(static_cast<std::size_t>(y) * width + x) * 4 + 3] = transparent ? 0 : 255;
    }
  }
  return image;
}

}  // namespace corvan::system
