#include "updater/release_notes.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace corvan::updater {
namespace {

struct DecodedCodePoint {
  char32_t value;
  std::size_t length;
};

// The code point that starts at `at`, or none when the bytes there are not well-formed UTF-8.
std::optional<DecodedCodePoint> decode_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return DecodedCodePoint{lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (at + length > text.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return DecodedCodePoint{value, length};
}

// Where the code point that ends right before `end` starts, when the bytes there are well-formed.
std::optional<DecodedCodePoint> decode_before(std::string_view text, std::size_t end, std::size_t& start) {
  std::size_t at = end;
  // A code point has at most three continuation bytes.
  for (int step = 0; step < 4 && at > 0; ++step) {
    --at;
    if ((static_cast<std::uint8_t>(text[at]) & 0xC0) != 0x80) {
      auto decoded = decode_at(text, at);
      if (!decoded || at + decoded->length != end) return std::nullopt;
      start = at;
      return decoded;
    }
  }
  return std::nullopt;
}

constexpr std::string_view kBullet = "\xE2\x80\xA2";  // U+2022

std::string_view strip_leading_markers(std::string_view text) {
  while (!text.empty()) {
    if (text.front() == '-' || text.front() == '*') {
      text.remove_prefix(1);
    } else if (text.starts_with(kBullet)) {
      text.remove_prefix(kBullet.size());
    } else {
      break;
    }
  }
  return text;
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto decoded = decode_at(text, begin);
    if (!decoded || !is_unicode_white_space(decoded->value)) break;
    begin += decoded->length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end;
    const auto decoded = decode_before(text, end, start);
    if (!decoded || start < begin || !is_unicode_white_space(decoded->value)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string> release_note_lines(std::string_view notes) {
  std::vector<std::string> lines;
  while (true) {
    const std::size_t line_feed = notes.find('\n');
    std::string_view line = notes.substr(0, line_feed);
    if (line_feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    line = trim_unicode_white_space(strip_leading_markers(trim_unicode_white_space(line)));
    if (!line.empty()) lines.emplace_back(line);
    if (line_feed == std::string_view::npos) break;
    notes.remove_prefix(line_feed + 1);
  }
  return lines;
}

}  // namespace corvan::updater
