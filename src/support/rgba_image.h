// The one image type of the shell: decoded PNGs (window icon, badge images) and what the hosts draw.
#pragma once

#include <cstdint>
#include <vector>

namespace corvan {

// 8-bit RGBA pixels, rows top to bottom, no padding, straight (not premultiplied) alpha.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba{};  // width * height * 4 bytes

  friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

// Whether the image has pixels and its buffer holds exactly width x height RGBA pixels.
bool is_well_formed(const RgbaImage& image);

// Scales with a box (area) filter: every target pixel is the coverage-weighted mean of the source
// pixels under it. Colours are averaged premultiplied by alpha, so transparent pixels lend no colour
// to the edges of the shape; a fully transparent result keeps no colour. A source that is not well
// formed, or a target side of 0, gives a transparent image of the target size.
RgbaImage scale_rgba_area(const RgbaImage& source, std::uint32_t width, std::uint32_t height);

}  // namespace corvan
