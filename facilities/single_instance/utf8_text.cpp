#include "single_instance/utf8_text.h"

#include <cstddef>
#include <cstdint>

namespace corvan::single_instance {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// Where the next sequence starts, and whether bytes[start, end) is a well-formed sequence. An
// ill-formed sequence ends just before the first byte that cannot continue it (that byte starts the
// next one), or after a lone lead or continuation byte.
struct SequenceScan {
  std::size_t end = 0;
  bool well_formed = false;
};

SequenceScan scan_sequence(std::string_view bytes, std::size_t start) {
  const auto lead = static_cast<std::uint8_t>(bytes[start]);
  if (lead < 0x80) return {start + 1, true};
  std::size_t continuation_count = 0;
  std::uint8_t lower = 0x80;
  std::uint8_t upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation_count = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation_count = 2;
    if (lead == 0xE0) lower = 0xA0;  // no overlong three-byte forms
    if (lead == 0xED) upper = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation_count = 3;
    if (lead == 0xF0) lower = 0x90;  // no overlong four-byte forms
    if (lead == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
  } else {
    return {start + 1, false};
  }
  std::size_t position = start + 1;
  for (std::size_t seen = 0; seen < continuation_count; ++seen, ++position) {
    if (position >= bytes.size()) return {position, false};
    const auto byte = static_cast<std::uint8_t>(bytes[position]);
    if (byte < lower || byte > upper) return {position, false};
    lower = 0x80;
    upper = 0xBF;
  }
  return {position, true};
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t position = 0; position < bytes.size();) {
    const SequenceScan scan = scan_sequence(bytes, position);
    if (!scan.well_formed) return false;
    position = scan.end;
  }
  return true;
}

std::string decode_utf8_with_replacement(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t position = 0; position < bytes.size();) {
    const SequenceScan scan = scan_sequence(bytes, position);
    if (scan.well_formed) {
      text.append(bytes.substr(position, scan.end - position));
    } else {
      text.append(replacement_character);
    }
    position = scan.end;
  }
  return text;
}

}  // namespace corvan::single_instance
