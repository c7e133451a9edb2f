#include "support/png_decode.h"

#include <spng.h>

#include <memory>
#include <string>

namespace corvan {
namespace {

struct SpngContextDeleter {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngContextDeleter>;

Error spng_error(const char* step, int code) {
  return Error{std::string("PNG ") + step + ": " + spng_strerror(code)};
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
          spng_decode_image(context.get(), image.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS)) {
    return std::unexpected(spng_error("data", code));
  }
  return image;
}

}  // namespace corvan
