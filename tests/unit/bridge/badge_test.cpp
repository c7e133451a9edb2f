#include "bridge/badge.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "bridge_fixture.h"
#include "support/png_decode.h"

namespace corvan::bridge::testing {
namespace {

using host::Image;

const std::filesystem::path kBadgeDir = CORVAN_BADGE_SOURCE_DIR;
const std::array<std::string, badge_image_count> kBadgeFiles = {
    "badge_1.png", "badge_2.png", "badge_3.png", "badge_4.png", "badge_5.png",
    "badge_6.png", "badge_7.png", "badge_8.png", "badge_9.png", "badge_9plus.png"};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Image decoded_badge(std::size_t index) {
  auto image = decode_png_rgba(badge_png(index), badge_image_side);
  EXPECT_TRUE(image.has_value()) << "badge " << index << ": " << (image ? "" : image.error().message);
  return image ? *image : Image{};
}

std::array<std::uint8_t, 4> pixel(const Image& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * image.width + x) * 4;
  return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

// ---- Which image ----

TEST(BadgeIndex, PicksTheImageForTheCount) {
  const std::vector<std::pair<std::uint64_t, std::size_t>> table = {
      {0, 0},   {1, 1},   {2, 2},    {9, 9},
      {10, 10}, {11, 10}, {250, 10}, {std::numeric_limits<std::uint64_t>::max(), 10}};
  for (const auto& [count, index] : table) EXPECT_EQ(badge_index(count), index) << count;
}

TEST(BadgePng, HasTenImagesAndNothingElse) {
  EXPECT_TRUE(badge_png(0).empty());
  EXPECT_TRUE(badge_png(11).empty());
  for (std::size_t index = 1; index <= badge_image_count; ++index) {
    EXPECT_EQ(badge_png(index), read_file(kBadgeDir / kBadgeFiles[index - 1])) << "embedded badge " << index;
  }
}

// ---- The artwork ----

TEST(BadgeImages, AreRedDiscsWithAWhiteRingAndGlyph) {
  constexpr std::array<std::uint8_t, 4> kRed = {229, 72, 77, 255};
  std::vector<Image> images;
  for (std::size_t index = 1; index <= badge_image_count; ++index) {
    SCOPED_TRACE("badge " + std::to_string(index));
    const Image image = decoded_badge(index);
    ASSERT_EQ(image.width, badge_image_side);
    ASSERT_EQ(image.height, badge_image_side);
    ASSERT_EQ(image.rgba.size(), std::size_t{32} * 32 * 4);
    // Fully transparent corners.
    for (const auto& [x, y] : {std::pair{0u, 0u}, {31u, 0u}, {0u, 31u}, {31u, 31u}, {1u, 1u}, {30u, 30u}}) {
      EXPECT_EQ(pixel(image, x, y)[3], 0) << x << "," << y;
    }
    // Red inside the ring, above, below and beside the glyph.
    for (const auto& [x, y] : {std::pair{16u, 4u}, {16u, 27u}, {4u, 16u}, {27u, 16u}}) {
      EXPECT_EQ(pixel(image, x, y), kRed) << x << "," << y;
    }
    // The ring: opaque white along the edge of the disc, between the anti-aliased rim and the red.
    for (const auto& [x, y] : {std::pair{16u, 1u}, {1u, 16u}, {30u, 16u}, {16u, 30u}}) {
      EXPECT_EQ(pixel(image, x, y), (std::array<std::uint8_t, 4>{255, 255, 255, 255})) << x << "," << y;
    }
    // Where the rim crosses a pixel diagonally, it is white and partly transparent (anti-aliased).
    const auto rim = pixel(image, 4, 4);
    EXPECT_GT(rim[3], 0);
    EXPECT_LT(rim[3], 255);
    EXPECT_EQ(rim[0], 255);
    // A white glyph in the middle: some pure white pixels well inside the ring.
    int glyph_pixels = 0;
    for (std::uint32_t y = 8; y < 24; ++y) {
      for (std::uint32_t x = 8; x < 24; ++x) {
        if (pixel(image, x, y) == std::array<std::uint8_t, 4>{255, 255, 255, 255}) ++glyph_pixels;
      }
    }
    EXPECT_GT(glyph_pixels, 5);
    images.push_back(image);
  }
  for (std::size_t i = 0; i < images.size(); ++i) {
    for (std::size_t j = i + 1; j < images.size(); ++j)
      EXPECT_NE(images[i], images[j]) << i + 1 << " vs " << j + 1;
  }
}

TEST(DecodePng, RefusesBrokenData) {
  const std::string good(badge_png(1));
  for (const std::string& broken :
       {std::string(), std::string("not a png"), good.substr(0, 8), good.substr(0, good.size() / 2)}) {
    EXPECT_FALSE(decode_png_rgba(broken, badge_image_side).has_value()) << broken.size() << " bytes";
  }
}

// ---- On the window ----

class SetBadgeCountTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    main->clear_calls();
  }
  std::optional<Image> last_overlay() const {
    EXPECT_FALSE(main->overlay_icon_calls().empty());
    return main->overlay_icon_calls().empty() ? std::nullopt : main->overlay_icon_calls().back();
  }
};

TEST_F(SetBadgeCountTest, ShowsTheImageForTheCount) {
  const std::vector<std::pair<std::uint64_t, std::size_t>> table = {{1, 1},   {3, 3},   {9, 9},
                                                                    {10, 10}, {11, 10}, {250, 10}};
  for (const auto& [count, index] : table) {
    set_badge_count(*main, count);
    EXPECT_EQ(last_overlay(), decoded_badge(index)) << "count " << count;
  }
}

TEST_F(SetBadgeCountTest, ZeroRemovesTheBadge) {
  set_badge_count(*main, 5);
  set_badge_count(*main, 0);
  ASSERT_EQ(main->overlay_icon_calls().size(), 2u);
  EXPECT_EQ(main->overlay_icon_calls()[0], decoded_badge(5));
  EXPECT_EQ(main->overlay_icon_calls()[1], std::nullopt);
  EXPECT_EQ(main->state().overlay_icon, std::nullopt);
}

// Beside the overlay the count itself goes to the window, for docks that read counts: every count as
// it came, 0 included (it hides the dock's badge), also past the "9+" image and when the overlay fails.
TEST_F(SetBadgeCountTest, AnnouncesEveryCountAsItIs) {
  main->fail(host::fake::WindowOperation::set_overlay_icon, "no taskbar");
  for (const std::uint64_t count :
       {std::uint64_t{3}, std::uint64_t{0}, std::uint64_t{250}, std::numeric_limits<std::uint64_t>::max()}) {
    set_badge_count(*main, count);
  }
  EXPECT_EQ(main->announced_badge_counts(),
            (std::vector<std::uint64_t>{3, 0, 250, std::numeric_limits<std::uint64_t>::max()}));
}

TEST_F(SetBadgeCountTest, WindowErrorsAreDropped) {
  main->fail(host::fake::WindowOperation::set_overlay_icon, "no taskbar");
  set_badge_count(*main, 2);
  EXPECT_EQ(main->overlay_icon_calls().size(), 1u);
}

TEST_F(SetBadgeCountTest, ThemeAndBadgeDoNotResetEachOther) {
  ASSERT_TRUE(send("theme", {{"color", "#f5ead8"}}));
  ASSERT_TRUE(send("badge", {{"count", 4}}));
  EXPECT_EQ(main->state().theme, host::Theme::light);
  EXPECT_EQ(main->state().background, (host::Rgba{0xf5, 0xea, 0xd8, 255}));
  EXPECT_EQ(main->state().overlay_icon, decoded_badge(4));
  ASSERT_TRUE(send("theme", {{"color", "#0b0c18"}}));
  EXPECT_EQ(main->state().overlay_icon, decoded_badge(4));
}

}  // namespace
}  // namespace corvan::bridge::testing
