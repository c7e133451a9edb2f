#include "platform/common/overlay_icon.h"

#include <gtest/gtest.h>

#include <array>

namespace corvan::host {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

Image filled(std::uint32_t width, std::uint32_t height, Pixel pixel) {
  Image image{width, height, {}};
  for (std::uint32_t i = 0; i < width * height; ++i)
    image.rgba.insert(image.rgba.end(), pixel.begin(), pixel.end());
  return image;
}

Pixel at(const Image& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t offset = (static_cast<std::size_t>(y) * image.width + x) * 4;
  return {image.rgba[offset], image.rgba[offset + 1], image.rgba[offset + 2], image.rgba[offset + 3]};
}

constexpr Pixel blue{0, 0, 255, 255};
constexpr Pixel red{229, 72, 77, 255};
constexpr Pixel clear{0, 0, 0, 0};

TEST(OverlayIcon, WithoutAnIconTheBadgeIsTheIcon) {
  const Image badge = filled(32, 32, red);
  const auto composed = compose_overlay_icon(std::nullopt, badge);
  ASSERT_TRUE(composed);
  EXPECT_EQ(*composed, badge);
}

TEST(OverlayIcon, DrawsTheBadgeOverTheLowerRightQuarter) {
  const auto composed = compose_overlay_icon(filled(64, 64, blue), filled(32, 32, red));
  ASSERT_TRUE(composed);
  ASSERT_EQ(composed->width, 64u);
  ASSERT_EQ(composed->height, 64u);
  EXPECT_EQ(at(*composed, 0, 0), blue);
  EXPECT_EQ(at(*composed, 31, 31), blue);
  EXPECT_EQ(at(*composed, 63, 0), blue);
  EXPECT_EQ(at(*composed, 0, 63), blue);
  EXPECT_EQ(at(*composed, 32, 32), red);
  EXPECT_EQ(at(*composed, 63, 63), red);
}

TEST(OverlayIcon, ScalesTheBadgeToHalfTheShorterSideKeepingItsAspect) {
  // A 128x64 icon gives a 32x32 box; a 40x20 badge fits it as 32x16 at the lower-right corner.
  const auto composed = compose_overlay_icon(filled(128, 64, blue), filled(40, 20, red));
  ASSERT_TRUE(composed);
  EXPECT_EQ(at(*composed, 95, 63), blue);
  EXPECT_EQ(at(*composed, 96, 63), red);
  EXPECT_EQ(at(*composed, 127, 48), red);
  EXPECT_EQ(at(*composed, 127, 47), blue);
}

TEST(OverlayIcon, TransparentBadgePixelsShowTheIcon) {
  Image badge = filled(2, 2, red);
  std::fill_n(badge.rgba.begin() + 12, 4, std::uint8_t{0});  // lower-right badge pixel transparent
  const auto composed = compose_overlay_icon(filled(4, 4, blue), badge);
  ASSERT_TRUE(composed);
  EXPECT_EQ(at(*composed, 3, 3), blue);
  EXPECT_EQ(at(*composed, 2, 2), red);
}

TEST(OverlayIcon, HalfTransparentBadgeBlendsSourceOver) {
  const auto composed =
      compose_overlay_icon(filled(2, 2, Pixel{0, 0, 200, 255}), filled(1, 1, Pixel{200, 0, 0, 128}));
  ASSERT_TRUE(composed);
  // 128/255 of the badge over the rest of the opaque icon.
  EXPECT_EQ(at(*composed, 1, 1), (Pixel{100, 0, 100, 255}));
}

TEST(OverlayIcon, OverATransparentIconTheBadgeKeepsItsColour) {
  const auto composed = compose_overlay_icon(filled(2, 2, clear), filled(1, 1, Pixel{200, 40, 0, 128}));
  ASSERT_TRUE(composed);
  EXPECT_EQ(at(*composed, 1, 1), (Pixel{200, 40, 0, 128}));
  EXPECT_EQ(at(*composed, 0, 0), clear);
}

TEST(OverlayIcon, RefusesMalformedImages) {
  EXPECT_FALSE(compose_overlay_icon(std::nullopt, Image{2, 2, {}}));
  EXPECT_FALSE(compose_overlay_icon(Image{0, 0, {}}, filled(2, 2, red)));
  EXPECT_FALSE(compose_overlay_icon(Image{4, 4, std::vector<std::uint8_t>(63)}, filled(2, 2, red)));
}

}  // namespace
}  // namespace corvan::host
