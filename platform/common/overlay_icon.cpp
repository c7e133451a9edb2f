#include "platform/common/overlay_icon.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace corvan::host {

namespace {

struct PremultipliedPixel {
  double red = 0, green = 0, blue = 0, alpha = 0;  // alpha in 0..1, colours premultiplied, 0..255
};

std::size_t pixel_offset(const Image& image, std::uint32_t x, std::uint32_t y) {
  return (static_cast<std::size_t>(y) * image.width + x) * 4;
}

PremultipliedPixel read_premultiplied(const Image& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = pixel_offset(image, x, y);
  const double alpha = image.rgba[at + 3] / 255.0;
  return {image.rgba[at] * alpha, image.rgba[at + 1] * alpha, image.rgba[at + 2] * alpha, alpha};
}

std::uint8_t to_byte(double value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

void write_straight(Image& image, std::uint32_t x, std::uint32_t y, const PremultipliedPixel& pixel) {
  const std::size_t at = pixel_offset(image, x, y);
  if (pixel.alpha <= 0.0) {
    std::fill_n(image.rgba.begin() + static_cast<std::ptrdiff_t>(at), 4, std::uint8_t{0});
    return;
  }
  image.rgba[at] = to_byte(pixel.red / pixel.alpha);
  image.rgba[at + 1] = to_byte(pixel.green / pixel.alpha);
  image.rgba[at + 2] = to_byte(pixel.blue / pixel.alpha);
  image.rgba[at + 3] = to_byte(pixel.alpha * 255.0);
}

}  // namespace

Result<Image> compose_overlay_icon(const std::optional<Image>& icon, const Image& badge) {
  if (!is_well_formed(badge)) return fail("badge image is not well formed");
  if (!icon) return badge;
  if (!is_well_formed(*icon)) return fail("window icon is not well formed");

  // Fit the badge into a square of half the icon's shorter side, keeping its aspect.
  const std::uint32_t box = std::max(1u, std::min(icon->width, icon->height) / 2);
  const double fit =
      std::min(static_cast<double>(box) / badge.width, static_cast<double>(box) / badge.height);
  const auto badge_width = std::max(1u, static_cast<std::uint32_t>(std::lround(badge.width * fit)));
  const auto badge_height = std::max(1u, static_cast<std::uint32_t>(std::lround(badge.height * fit)));
  const Image scaled = scale_rgba_area(badge, badge_width, badge_height);

  Image result = *icon;
  const std::uint32_t left = icon->width - badge_width;
  const std::uint32_t top = icon->height - badge_height;
  for (std::uint32_t y = 0; y < badge_height; ++y) {
    for (std::uint32_t x = 0; x < badge_width; ++x) {
      const PremultipliedPixel over = read_premultiplied(scaled, x, y);
      const PremultipliedPixel under = read_premultiplied(result, left + x, top + y);
      const double keep = 1.0 - over.alpha;
      write_straight(result, left + x, top + y,
                     {over.red + under.red * keep, over.green + under.green * keep,
                      over.blue + under.blue * keep, over.alpha + under.alpha * keep});
    }
  }
  return result;
}

}  // namespace corvan::host
