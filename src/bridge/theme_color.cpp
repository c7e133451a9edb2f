#include "bridge/theme_color.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvan::bridge {
namespace {

constexpr double kDarkLuminanceLimit = 140.0;

// The code points with the Unicode White_Space property.
constexpr std::array<char32_t, 25> kWhiteSpace = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
    0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

bool is_white_space(char32_t code_point) {
  return std::ranges::find(kWhiteSpace, code_point) != kWhiteSpace.end();
}

struct DecodedCodePoint {
  char32_t value;
  std::size_t length;
};

// Decodes the UTF-8 sequence at the start of text; none for an invalid, overlong or surrogate sequence.
std::optional<DecodedCodePoint> decode_utf8(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return DecodedCodePoint{lead, 1};
  // Sequence length, payload bits of the lead byte, and the smallest value that needs this length.
  struct Lead {
    std::size_t length;
    char32_t value;
    char32_t minimum;
  };
  Lead form{};
  if ((lead & 0xE0) == 0xC0) {
    form = {2, static_cast<char32_t>(lead & 0x1F), 0x80};
  } else if ((lead & 0xF0) == 0xE0) {
    form = {3, static_cast<char32_t>(lead & 0x0F), 0x800};
  } else if ((lead & 0xF8) == 0xF0) {
    form = {4, static_cast<char32_t>(lead & 0x07), 0x10000};
  } else {
    return std::nullopt;
  }
  const auto [length, lead_bits, minimum] = form;
  char32_t value = lead_bits;
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto continuation = static_cast<unsigned char>(text[i]);
    if ((continuation & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (continuation & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return DecodedCodePoint{value, length};
}

// Splits valid UTF-8 into code points (with their byte lengths); none when any sequence is invalid.
std::optional<std::vector<DecodedCodePoint>> decode_all(std::string_view text) {
  std::vector<DecodedCodePoint> code_points;
  while (!text.empty()) {
    const auto decoded = decode_utf8(text);
    if (!decoded) return std::nullopt;
    code_points.push_back(*decoded);
    text.remove_prefix(decoded->length);
  }
  return code_points;
}

// Trims White_Space code points at both ends; none for invalid UTF-8.
std::optional<std::string_view> trim_white_space(std::string_view text) {
  const auto code_points = decode_all(text);
  if (!code_points) return std::nullopt;
  std::size_t first = 0;
  std::size_t start = 0;
  while (first < code_points->size() && is_white_space((*code_points)[first].value)) {
    start += (*code_points)[first].length;
    ++first;
  }
  std::size_t last = code_points->size();
  std::size_t end = text.size();
  while (last > first && is_white_space((*code_points)[last - 1].value)) {
    end -= (*code_points)[last - 1].length;
    --last;
  }
  return text.substr(start, end - start);
}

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
  const auto trimmed = trim_white_space(text);
  if (!trimmed || trimmed->empty() || trimmed->front() != '#') return std::nullopt;
  const std::string_view body = trimmed->substr(1);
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
