// The one PNG decoder: compiled-in images (the launcher logo for the window icon, the badge images).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "support/error.h"
#include "support/rgba_image.h"

namespace corvan {

// Decodes a PNG of any colour type and bit depth to RGBA8, applying its transparency chunk. Images
// wider or higher than max_side are refused before any pixel buffer is allocated.
Result<RgbaImage> decode_png_rgba(std::span<const std::uint8_t> png, std::uint32_t max_side);

// The same for PNG bytes held as text (compiled-in byte strings).
inline Result<RgbaImage> decode_png_rgba(std::string_view png, std::uint32_t max_side) {
  return decode_png_rgba(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()), max_side);
}

}  // namespace corvan
