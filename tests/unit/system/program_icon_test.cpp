// The conversion of an icon's bitmaps to RGBA and the large-icon size rule, on the system of the build.
#include "platform/system/program_icon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace corvan::system {
namespace {

TEST(ProgramIcon, LargeIconSideIs32WhereTheSystemReportsNone) {
  struct Case {
    int reported;
    std::uint32_t side;
  };
  for (const Case& c : {Case{-1, 32}, Case{0, 32}, Case{1, 1}, Case{32, 32}, Case{48, 48}, Case{64, 64}}) {
    EXPECT_EQ(large_icon_side(c.reported), c.side) << c.reported;
  }
}

// A 2 × 2 icon: rows of BGRA, and a mask of one padded 4-byte row per pixel row.
constexpr std::uint32_t kSide = 2;
const std::vector<std::uint8_t> kMaskLeftColumnTransparent = {0x80, 0, 0, 0, 0x80, 0, 0, 0};

TEST(ProgramIcon, ColourBitmapWithAlphaKeepsItsAlphaAndSwapsRedAndBlue) {
  const std::vector<std::uint8_t> bgra = {1, 2, 3, 255, 4, 5, 6, 0, 7, 8, 9, 128, 10, 11, 12, 1};
  const auto image = rgba_from_icon_bitmaps(kSide, kSide, bgra, kMaskLeftColumnTransparent);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, kSide);
  EXPECT_EQ(image->height, kSide);
  EXPECT_EQ(image->rgba, (std::vector<std::uint8_t>{3, 2, 1, 255, 6, 5, 4, 0, 9, 8, 7, 128, 12, 11, 10, 1}));
}

TEST(ProgramIcon, ColourBitmapWithoutAlphaTakesItFromTheMask) {
  const std::vector<std::uint8_t> bgra = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};
  const auto image = rgba_from_icon_bitmaps(kSide, kSide, bgra, kMaskLeftColumnTransparent);
  ASSERT_TRUE(image);
  // Mask bit 1 (the left column) is transparent, 0 opaque.
  EXPECT_EQ(image->rgba, (std::vector<std::uint8_t>{3, 2, 1, 0, 6, 5, 4, 255, 9, 8, 7, 0, 12, 11, 10, 255}));
}

TEST(ProgramIcon, BitmapsThatDoNotFitTheSizeGiveNoImage) {
  const std::vector<std::uint8_t> no_alpha(kSide * kSide * 4, 0);
  EXPECT_FALSE(
      rgba_from_icon_bitmaps(kSide, kSide, std::vector<std::uint8_t>(12, 0), kMaskLeftColumnTransparent));
  EXPECT_FALSE(rgba_from_icon_bitmaps(kSide, kSide, no_alpha, std::vector<std::uint8_t>(4, 0)));
  EXPECT_FALSE(rgba_from_icon_bitmaps(0, 0, {}, {}));
}

// Where executables carry no icon, there is none to load; where they do, the test program carries none.
TEST(ProgramIcon, TestProgramHasNoIconOfItsOwn) {
  EXPECT_FALSE(program_icon().has_value());
}

}  // namespace
}  // namespace corvan::system
