#include "support/text.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace corvan::text {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Where the sequence that starts at `start` ends, and whether it is well-formed. The second byte's
// range depends on the lead (Unicode's table of well-formed byte sequences), which rules out overlong
// forms, surrogates and values above U+10FFFF without decoding first. An ill-formed sequence ends just
// before the first byte that cannot continue it (that byte starts the next one): the maximal subpart
// that the WHATWG decoder replaces by one U+FFFD.
struct Scan {
  std::size_t end = 0;
  bool well_formed = false;
  char32_t value = 0;
};

Scan scan_sequence(std::string_view bytes, std::size_t start) {
  const auto lead = static_cast<std::uint8_t>(bytes[start]);
  if (lead < 0x80) return {start + 1, true, lead};
  std::size_t continuation_count = 0;
  char32_t value = 0;
  std::uint8_t lower = 0x80;
  std::uint8_t upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation_count = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation_count = 2;
    value = lead & 0x0F;
    if (lead == 0xE0) lower = 0xA0;  // no overlong three-byte forms
    if (lead == 0xED) upper = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation_count = 3;
    value = lead & 0x07;
    if (lead == 0xF0) lower = 0x90;  // no overlong four-byte forms
    if (lead == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
  } else {
    return {start + 1, false, 0};  // a continuation byte, an overlong two-byte lead, or 0xF5..0xFF
  }
  std::size_t position = start + 1;
  for (std::size_t seen = 0; seen < continuation_count; ++seen, ++position) {
    if (position >= bytes.size()) return {position, false, 0};
    const auto byte = static_cast<std::uint8_t>(bytes[position]);
    if (byte < lower || byte > upper) return {position, false, 0};
    value = (value << 6) | (byte & 0x3F);
    lower = 0x80;
    upper = 0xBF;
  }
  return {position, true, value};
}

// The well-formed sequence that ends right before `end`, if there is one.
std::optional<CodePoint> decode_utf8_before(std::string_view bytes, std::size_t end) {
  // A sequence is at most four bytes: its lead is one of the four bytes before `end`.
  for (std::size_t length = 1; length <= 4 && length <= end; ++length) {
    const std::size_t start = end - length;
    if ((static_cast<std::uint8_t>(bytes[start]) & 0xC0) == 0x80) continue;
    const auto decoded = decode_utf8_at(bytes, start);
    if (decoded && decoded->length == length) return decoded;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<CodePoint> decode_utf8_at(std::string_view bytes, std::size_t at) {
  const Scan scan = scan_sequence(bytes, at);
  if (!scan.well_formed) return std::nullopt;
  return CodePoint{scan.value, scan.end - at};
}

std::string encode_utf8(char32_t code_point) {
  std::string out;
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t position = 0; position < bytes.size();) {
    const Scan scan = scan_sequence(bytes, position);
    if (!scan.well_formed) return false;
    position = scan.end;
  }
  return true;
}

std::string repair_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t position = 0; position < bytes.size();) {
    const Scan scan = scan_sequence(bytes, position);
    if (scan.well_formed) {
      text.append(bytes.substr(position, scan.end - position));
    } else {
      text.append(kReplacementCharacter);
    }
    position = scan.end;
  }
  return text;
}

bool is_unicode_white_space(char32_t code_point) {
  // PropList.txt's White_Space list.
  static constexpr std::array<char32_t, 25> kWhiteSpace = {
      0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
      0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  return std::ranges::binary_search(kWhiteSpace, code_point);
}

std::string_view trim_unicode_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto decoded = decode_utf8_at(text, begin);
    if (!decoded || !is_unicode_white_space(decoded->value)) break;
    begin += decoded->length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const auto decoded = decode_utf8_before(text, end);
    if (!decoded || decoded->length > end - begin || !is_unicode_white_space(decoded->value)) break;
    end -= decoded->length;
  }
  return text.substr(begin, end - begin);
}

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), [](char c) { return ascii_lower(c); });
  return lower;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace corvan::text
