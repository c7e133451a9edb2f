#include "bridge/badge.h"

#include <algorithm>
#include <array>
#include <optional>

#include "support/png_decode.h"

namespace corvan::bridge {

namespace embedded {
// Defined in the sources generated from badges/*.png.
extern const std::string_view badge_1_png;
extern const std::string_view badge_2_png;
extern const std::string_view badge_3_png;
extern const std::string_view badge_4_png;
extern const std::string_view badge_5_png;
extern const std::string_view badge_6_png;
extern const std::string_view badge_7_png;
extern const std::string_view badge_8_png;
extern const std::string_view badge_9_png;
extern const std::string_view badge_9plus_png;
}  // namespace embedded

namespace {

// A badge is small; the limit keeps a broken image from asking for a huge buffer.
constexpr std::uint32_t kMaxDecodedSide = 256;

}  // namespace

std::size_t badge_index(std::uint64_t count) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(count, badge_image_count));
}

std::string_view badge_png(std::size_t index) {
  // Index 0 is "no badge" and has no image.
  const std::array<const std::string_view*, badge_image_count + 1> images = {
      nullptr,
      &embedded::badge_1_png,
      &embedded::badge_2_png,
      &embedded::badge_3_png,
      &embedded::badge_4_png,
      &embedded::badge_5_png,
      &embedded::badge_6_png,
      &embedded::badge_7_png,
      &embedded::badge_8_png,
      &embedded::badge_9_png,
      &embedded::badge_9plus_png,
  };
  if (index >= images.size() || images[index] == nullptr) return {};
  return *images[index];
}

namespace {

// The compiled-in images decoded once, at the first badge: a page may send counts in quick succession,
// and decoding is most of a badge message's cost. An image that does not decode stays empty.
const std::optional<host::Image>& decoded_badge(std::size_t index) {
  static const auto decoded = [] {
    std::array<std::optional<host::Image>, badge_image_count + 1> images{};
    for (std::size_t i = 1; i < images.size(); ++i) {
      if (auto image = decode_png_rgba(badge_png(i), kMaxDecodedSide)) images[i] = std::move(*image);
    }
    return images;
  }();
  return decoded.at(index);
}

}  // namespace

void set_badge_count(host::Window& window, std::uint64_t count) {
  // Index 0 has no image, and an image that does not decode is empty too: both remove the overlay rather
  // than leaving a stale count on the button.
  (void)window.set_overlay_icon(decoded_badge(badge_index(count)));
  // Most Linux docks show no overlay icon; they read the count itself.
  window.announce_badge_count(count);
}

}  // namespace corvan::bridge
