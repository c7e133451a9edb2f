#include "support/rgba_image.h"

#include <gtest/gtest.h>
#include <spng.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "support/png_decode.h"

namespace corvan {
namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
struct SpngDeleter {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

// Encodes pixels as PNG with libspng's encoder (colour type and optional palette as given).
std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type,
                                     const std::vector<std::uint8_t>& data,
                                     const spng_plte* palette = nullptr,
                                     const spng_trns* transparency = nullptr) {
  std::unique_ptr<spng_ctx, SpngDeleter> encoder(spng_ctx_new(SPNG_CTX_ENCODER));
  spng_set_option(encoder.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{width, height, 8, colour_type, 0, 0, 0};
  spng_set_ihdr(encoder.get(), &header);
  if (palette != nullptr) spng_set_plte(encoder.get(), const_cast<spng_plte*>(palette));
  if (transparency != nullptr) spng_set_trns(encoder.get(), const_cast<spng_trns*>(transparency));
  if (spng_encode_image(encoder.get(), data.data(), data.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0) {
    return {};
  }
  std::size_t size = 0;
  int error = 0;
  std::unique_ptr<void, FreeDeleter> png(spng_get_png_buffer(encoder.get(), &size, &error));
  if (!png || error != 0) return {};
  const auto* bytes = static_cast<const std::uint8_t*>(png.get());
  return std::vector<std::uint8_t>(bytes, bytes + size);
}

constexpr std::uint32_t kNoLimit = 4096;

RgbaImage image(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixels) {
  return RgbaImage{width, height, std::move(pixels)};
}

TEST(DecodePng, GivesBackTheEncodedRgbaPixels) {
  std::vector<std::uint8_t> pixels;
  for (int i = 0; i < 7 * 5 * 4; ++i) pixels.push_back(static_cast<std::uint8_t>(i * 37 + 11));
  const auto png = encode_png(7, 5, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, pixels);
  ASSERT_FALSE(png.empty());
  const auto decoded = decode_png_rgba(png, kNoLimit);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(*decoded, image(7, 5, pixels));
}

TEST(DecodePng, AppliesThePaletteAndItsTransparency) {
  spng_plte palette{};
  palette.n_entries = 2;
  palette.entries[0] = {255, 0, 0, 0};
  palette.entries[1] = {0, 255, 0, 0};
  spng_trns transparency{};
  transparency.n_type3_entries = 2;
  transparency.type3_alpha[0] = 255;
  transparency.type3_alpha[1] = 0;
  const auto png = encode_png(2, 1, SPNG_COLOR_TYPE_INDEXED, {0, 1}, &palette, &transparency);
  ASSERT_FALSE(png.empty());
  const auto decoded = decode_png_rgba(png, kNoLimit);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(*decoded, image(2, 1, {255, 0, 0, 255, 0, 255, 0, 0}));
}

TEST(DecodePng, ExpandsOpaqueGreyToRgba) {
  const auto png = encode_png(2, 1, SPNG_COLOR_TYPE_GRAYSCALE, {0, 200});
  ASSERT_FALSE(png.empty());
  const auto decoded = decode_png_rgba(png, kNoLimit);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(*decoded, image(2, 1, {0, 0, 0, 255, 200, 200, 200, 255}));
}

TEST(DecodePng, RefusesDamagedOrOversizedInput) {
  const std::vector<std::uint8_t> pixels(7 * 5 * 4, 9);
  const auto png = encode_png(7, 5, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, pixels);
  ASSERT_FALSE(png.empty());
  EXPECT_FALSE(decode_png_rgba(std::span<const std::uint8_t>{}, kNoLimit));
  EXPECT_FALSE(decode_png_rgba(std::string_view("not png"), kNoLimit));
  EXPECT_FALSE(decode_png_rgba(std::span(png).first(png.size() / 2), kNoLimit));
  EXPECT_FALSE(decode_png_rgba(png, 4));
  EXPECT_TRUE(decode_png_rgba(png, 7));
}

TEST(ScaleArea, UniformBlocksKeepTheirColourExactly) {
  // 256×256 of 8×8 blocks, each a different colour and alpha, to 32×32: one pixel per block.
  RgbaImage source{256, 256, std::vector<std::uint8_t>(256 * 256 * 4)};
  const auto block_colour = [](std::uint32_t bx, std::uint32_t by, int channel) {
    return static_cast<std::uint8_t>(channel == 3 ? 1 + (bx * 7 + by * 3) % 255
                                                  : (bx * 8 + by * 5 + channel * 60) % 256);
  };
  for (std::uint32_t y = 0; y < 256; ++y) {
    for (std::uint32_t x = 0; x < 256; ++x) {
      for (int c = 0; c < 4; ++c) source.rgba[(y * 256 + x) * 4 + c] = block_colour(x / 8, y / 8, c);
    }
  }
  const RgbaImage scaled = scale_rgba_area(source, 32, 32);
  ASSERT_EQ(scaled.width, 32u);
  ASSERT_EQ(scaled.height, 32u);
  ASSERT_EQ(scaled.rgba.size(), 32u * 32u * 4u);
  for (std::uint32_t by = 0; by < 32; ++by) {
    for (std::uint32_t bx = 0; bx < 32; ++bx) {
      for (int c = 0; c < 4; ++c) {
        ASSERT_EQ(scaled.rgba[(by * 32 + bx) * 4 + c], block_colour(bx, by, c))
            << bx << "," << by << "," << c;
      }
    }
  }
}

struct ScaleCase {
  const char* name;
  RgbaImage source;
  std::uint32_t width, height;
  RgbaImage expected;
};

class ScaleAreaTest : public testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleAreaTest, AveragesCoveragePremultiplied) {
  EXPECT_EQ(scale_rgba_area(GetParam().source, GetParam().width, GetParam().height), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScaleAreaTest,
    testing::Values(
        // A transparent neighbour lends no colour: red stays red, at half the coverage.
        ScaleCase{"transparent_neighbour", image(2, 1, {255, 0, 0, 255, 0, 255, 0, 0}), 1, 1,
                  image(1, 1, {255, 0, 0, 128})},
        ScaleCase{"fully_transparent", image(2, 2, {9, 9, 9, 0, 50, 60, 70, 0, 1, 2, 3, 0, 4, 5, 6, 0}), 1, 1,
                  image(1, 1, {0, 0, 0, 0})},
        // 3 → 2: each target pixel covers one and a half source pixels.
        ScaleCase{"fractional_coverage", image(3, 1, {0, 0, 0, 255, 90, 90, 90, 255, 180, 180, 180, 255}), 2,
                  1, image(2, 1, {30, 30, 30, 255, 150, 150, 150, 255})},
        ScaleCase{"vertical_average", image(1, 2, {0, 100, 200, 255, 100, 200, 0, 255}), 1, 1,
                  image(1, 1, {50, 150, 100, 255})},
        ScaleCase{"upscale_repeats", image(1, 1, {10, 20, 30, 40}), 2, 2,
                  image(2, 2, {10, 20, 30, 40, 10, 20, 30, 40, 10, 20, 30, 40, 10, 20, 30, 40})},
        ScaleCase{"same_size_is_identity", image(2, 1, {1, 2, 3, 4, 250, 251, 252, 253}), 2, 1,
                  image(2, 1, {1, 2, 3, 4, 250, 251, 252, 253})},
        // One opaque pixel of four: a quarter of its opacity, none of the transparent pixels' black.
        ScaleCase{"quarter_coverage", image(2, 2, {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 1, 1,
                  image(1, 1, {255, 0, 0, 64})},
        ScaleCase{"empty_source", image(0, 0, {}), 2, 1, image(2, 1, {0, 0, 0, 0, 0, 0, 0, 0})},
        // A buffer shorter than its sides claim is not read at all.
        ScaleCase{"malformed_source", image(2, 2, {1, 2, 3}), 2, 1, image(2, 1, {0, 0, 0, 0, 0, 0, 0, 0})}),
    [](const testing::TestParamInfo<ScaleCase>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace corvan
