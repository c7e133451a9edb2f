#include "support/rgba_image.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace corvan {
namespace {

// One source pixel's share of a target pixel along one axis.
struct Tap {
  std::uint32_t source_index;
  double weight;
};

// For each target index, the source indices its span covers and their coverage, normalised to sum 1.
std::vector<std::vector<Tap>> area_taps(std::uint32_t source_size, std::uint32_t target_size) {
  std::vector<std::vector<Tap>> taps(target_size);
  const double scale = static_cast<double>(source_size) / target_size;
  for (std::uint32_t target = 0; target < target_size; ++target) {
    const double start = target * scale;
    const double end = (target + 1) * scale;
    const auto first = static_cast<std::uint32_t>(std::floor(start));
    const auto last = std::min(source_size, static_cast<std::uint32_t>(std::ceil(end)));
    for (std::uint32_t source = first; source < last; ++source) {
      const double covered = std::min(end, source + 1.0) - std::max(start, static_cast<double>(source));
      if (covered > 0) taps[target].push_back({source, covered / scale});
    }
  }
  return taps;
}

std::uint8_t to_byte(double value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

bool is_well_formed(const RgbaImage& image) {
  return image.width > 0 && image.height > 0 &&
         image.rgba.size() == static_cast<std::size_t>(image.width) * image.height * 4;
}

RgbaImage scale_rgba_area(const RgbaImage& source, std::uint32_t width, std::uint32_t height) {
  RgbaImage target{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  if (!is_well_formed(source) || width == 0 || height == 0) return target;
  const auto column_taps = area_taps(source.width, width);
  const auto row_taps = area_taps(source.height, height);

  // Horizontal pass: every source row to the target width, premultiplied.
  std::vector<double> rows(std::size_t{source.height} * width * 4, 0.0);
  for (std::uint32_t y = 0; y < source.height; ++y) {
    const std::uint8_t* source_row = source.rgba.data() + std::size_t{y} * source.width * 4;
    double* row = rows.data() + std::size_t{y} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      double* out = row + std::size_t{x} * 4;
      for (const Tap& tap : column_taps[x]) {
        const std::uint8_t* pixel = source_row + std::size_t{tap.source_index} * 4;
        const double alpha = pixel[3] / 255.0;
        out[0] += tap.weight * pixel[0] * alpha;
        out[1] += tap.weight * pixel[1] * alpha;
        out[2] += tap.weight * pixel[2] * alpha;
        out[3] += tap.weight * pixel[3];
      }
    }
  }

  // Vertical pass, then back to straight alpha.
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      double sum[4] = {0, 0, 0, 0};
      for (const Tap& tap : row_taps[y]) {
        const double* in = rows.data() + (std::size_t{tap.source_index} * width + x) * 4;
        for (int channel = 0; channel < 4; ++channel) sum[channel] += tap.weight * in[channel];
      }
      std::uint8_t* out = target.rgba.data() + (std::size_t{y} * width + x) * 4;
      out[3] = to_byte(sum[3]);
      const double alpha = sum[3] / 255.0;
      for (int channel = 0; channel < 3; ++channel) {
        out[channel] = out[3] == 0 ? 0 : to_byte(sum[channel] / alpha);
      }
    }
  }
  return target;
}

}  // namespace corvan
