#include "bridge/theme_color.h"

#include <cstdint>
#include <optional>

#include "support/text.h"

namespace corvan::bridge {
namespace {

constexpr double kDarkLuminanceLimit = 140.0;

std::optional<std::uint8_t> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

// Two hex digits as one byte.
std::optional<std::uint8_t> hex_byte(char high, char low) {
  const auto h = hex_digit(high);
  const auto l = hex_digit(low);
  if (!h || !l) return std::nullopt;
  return static_cast<std::uint8_t>((*h << 4) | *l);
}

}  // namespace

std::optional<host::Rgba> parse_theme_color(std::string_view text) {
  // Bytes that are not UTF-8 are not trimmed and, not being hex digits, make the text no colour.
  const std::string_view trimmed = text::trim_unicode_white_space(text);
  if (!trimmed.starts_with('#')) return std::nullopt;
  const std::string_view body = trimmed.substr(1);
  // Counted in bytes: a body of three bytes holding a non-ASCII character is not three hex digits, and
  // the digit test below refuses it.
  std::optional<std::uint8_t> red, green, blue;
  if (body.size() == 6) {
    red = hex_byte(body[0], body[1]);
    green = hex_byte(body[2], body[3]);
    blue = hex_byte(body[4], body[5]);
  } else if (body.size() == 3) {
    red = hex_byte(body[0], body[0]);
    green = hex_byte(body[1], body[1]);
    blue = hex_byte(body[2], body[2]);
  }
  if (!red || !green || !blue) return std::nullopt;
  return host::Rgba{*red, *green, *blue, 255};
}

double theme_luminance(host::Rgba color) {
  // One product per statement: a compiler may not fuse a multiply and an add across statements, so the
  // sum is rounded exactly as written, (G part + R part) + B part, on every target.
  const double green_part = 0.7152 * color.green;
  const double red_part = 0.2126 * color.red;
  const double blue_part = 0.0722 * color.blue;
  const double green_and_red = green_part + red_part;
  return green_and_red + blue_part;
}

host::Theme theme_for(host::Rgba color) {
  return theme_luminance(color) <= kDarkLuminanceLimit ? host::Theme::dark : host::Theme::light;
}

void apply_theme_color(host::Window& window, std::string_view text) {
  const auto color = parse_theme_color(text);
  if (!color) return;
  (void)window.set_theme(theme_for(*color));
  if (!window.set_background_color(*color)) return;
  if (host::Webview* webview = window.webview()) (void)webview->set_background_color(*color);
}

}  // namespace corvan::bridge
