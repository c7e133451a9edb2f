#include "manifest/rgba_image.h"

#include <spng.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace corvan::manifest {
namespace {

struct SpngContextDeleter {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngContextDeleter>;

Error spng_error(const char* step, int code) {
  return Error{std::string("PNG ") + step + ": " + spng_strerror(code)};
}

// One source pixel's share of a target pixel along one axis.
struct Tap {
  std::uint32_t source_index;
  float weight;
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
      if (covered > 0) taps[target].push_back({source, static_cast<float>(covered / scale)});
    }
  }
  return taps;
}

std::uint8_t to_byte(float value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

Result<RgbaImage> decode_png_rgba(std::span<const std::uint8_t> png, std::uint32_t max_side) {
  SpngContext context(spng_ctx_new(0));
  if (!context) return fail("PNG decoder could not be created");
  if (const int code = spng_set_image_limits(context.get(), max_side, max_side)) {
    return std::unexpected(spng_error("limits", code));
  }
  if (const int code = spng_set_png_buffer(context.get(), png.data(), png.size())) {
    return std::unexpected(spng_error("input", code));
  }
  spng_ihdr header{};
  if (const int code = spng_get_ihdr(context.get(), &header)) {
    return std::unexpected(spng_error("header", code));
  }
  std::size_t size = 0;
  if (const int code = spng_decoded_image_size(context.get(), SPNG_FMT_RGBA8, &size)) {
    return std::unexpected(spng_error("size", code));
  }
  RgbaImage image{header.width, header.height, std::vector<std::uint8_t>(size)};
  if (const int code =
          spng_decode_image(context.get(), image.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS)) {
    return std::unexpected(spng_error("data", code));
  }
  return image;
}

RgbaImage scale_rgba_area(const RgbaImage& source, std::uint32_t width, std::uint32_t height) {
  RgbaImage target{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  if (source.width == 0 || source.height == 0 || width == 0 || height == 0) return target;
  const auto column_taps = area_taps(source.width, width);
  const auto row_taps = area_taps(source.height, height);

  // Horizontal pass: every source row to the target width, premultiplied.
  std::vector<float> rows(std::size_t{source.height} * width * 4, 0.0f);
  for (std::uint32_t y = 0; y < source.height; ++y) {
    const std::uint8_t* source_row = source.pixels.data() + std::size_t{y} * source.width * 4;
    float* row = rows.data() + std::size_t{y} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      float* out = row + std::size_t{x} * 4;
      for (const Tap& tap : column_taps[x]) {
        const std::uint8_t* pixel = source_row + std::size_t{tap.source_index} * 4;
        const float alpha = pixel[3] / 255.0f;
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
      float sum[4] = {0, 0, 0, 0};
      for (const Tap& tap : row_taps[y]) {
        const float* in = rows.data() + (std::size_t{tap.source_index} * width + x) * 4;
        for (int channel = 0; channel < 4; ++channel) sum[channel] += tap.weight * in[channel];
      }
      std::uint8_t* out = target.pixels.data() + (std::size_t{y} * width + x) * 4;
      out[3] = to_byte(sum[3]);
      // A fully transparent result keeps no colour, as the decoder would give for such a pixel.
      const float alpha = sum[3] / 255.0f;
      for (int channel = 0; channel < 3; ++channel) {
        out[channel] = out[3] == 0 ? 0 : to_byte(sum[channel] / alpha);
      }
    }
  }
  return target;
}

}  // namespace corvan::manifest
