// RGBA images: decoding PNG data and area-averaged scaling, for the default window icon.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "support/error.h"

namespace corvan::manifest {

// 8-bit RGBA, rows top to bottom, no padding, straight (not premultiplied) alpha.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes

  friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

// Decodes a PNG of any colour type and bit depth to RGBA8, applying its transparency chunk. Images
// larger than max_side in either direction are refused.
Result<RgbaImage> decode_png_rgba(std::span<const std::uint8_t> png, std::uint32_t max_side = 4096);

// Scales with a box (area) filter: every target pixel is the coverage-weighted mean of the source
// pixels under it. Colours are averaged premultiplied by alpha, so transparent pixels lend no colour
// to the edges of the shape. Both target sides must be at least 1; an empty source gives an empty image.
RgbaImage scale_rgba_area(const RgbaImage& source, std::uint32_t width, std::uint32_t height);

}  // namespace corvan::manifest
