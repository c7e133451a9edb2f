/*
 * Validates, repairs and decodes UTF-8 byte strings and encodes code points back to UTF-8.
 * sequence_length alone judges the sequence at an index: valid_utf8_prefix stops at the first one
 * it rejects, while repair_utf8 and decode_utf8 replace each rejected maximal subpart with U+FFFD
 * and go on after it. The scanners skip eight-byte runs with no top bit set before checking byte
 * by byte.
 */
#include "url/utf8.h"

#include <cstdint>
#include <cstring>

namespace corvan::url::detail {

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// The length of the well-formed sequence at text[i], or 0 with *consumed set to the length of the
// maximal ill-formed subpart there (at least 1).
std::size_t sequence_length(std::string_view text, std::size_t i, std::size_t* consumed) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t needed = 0;
  // These bound the first continuation byte; the tighter ranges set for E0, ED, F0 and F4 exclude
  // overlong forms, surrogates and values past U+10FFFF, and are reset to 80..BF after that byte.
  unsigned char lower = 0x80, upper = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    *consumed = 1;
    return 0;
  }
  std::size_t seen = 1;
  for (; seen <= needed; ++seen) {
    if (i + seen >= text.size()) break;
    const auto byte = static_cast<unsigned char>(text[i + seen]);
    if (byte < lower || byte > upper) break;
    lower = 0x80;
    upper = 0xBF;
  }
  // Only a complete sequence returns its length; otherwise consumed is the lead plus the
  // continuation bytes accepted. For E2 82 41, the 41 stops the loop at seen 2, so E2 82 becomes
  // one U+FFFD and 41 is read next.
  if (seen == needed + 1) return seen;
  *consumed = seen;
  return 0;
}

}  // namespace

bool is_ascii(std::string_view text) {
  std::size_t i = 0;
  // Eight bytes at a time: any byte with its top bit set makes the word non-ASCII.
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    // memcpy reads without assuming alignment; the mask tests the top bit of every byte, so byte
    // order does not matter.
    std::memcpy(&word, text.data() + i, 8);
    if (word & 0x8080808080808080ULL) return false;
  }
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

std::size_t valid_utf8_prefix(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // Text is mostly ASCII: skip it eight bytes at a time.
    std::uint64_t word;
    if (i + 8 <= text.size() && (std::memcpy(&word, text.data() + i, 8), !(word & 0x8080808080808080ULL))) {
      i += 8;
      continue;
    }
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t consumed = 0;
    const std::size_t length = sequence_length(text, i, &consumed);
    // The index of the first byte that does not start a well-formed sequence; every byte before it
    // is valid.
    if (length == 0) return i;
    i += length;
  }
  return i;
}

std::string repair_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t consumed = 0;
    const std::size_t length = sequence_length(text, i, &consumed);
    if (length == 0) {
      out.append(replacement_character);
      i += consumed;
    } else {
      out.append(text.data() + i, length);
      i += length;
    }
  }
  return out;
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    std::size_t consumed = 0;
    const std::size_t length = sequence_length(text, i, &consumed);
    if (length == 0) {
      out.push_back(0xFFFD);
      i += consumed;
      continue;
    }
    // The lead byte keeps 7 - length bits; each continuation byte adds six.
    char32_t code_point = lead & (0x7F >> length);
    // For C3 A9 the lead keeps 0x03 and the continuation adds 0x29: (0x03 << 6) | 0x29 = 0xE9.
    for (std::size_t k = 1; k < length; ++k) {
      code_point = (code_point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    out.push_back(code_point);
    i += length;
  }
  return out;
}

// The branch is chosen by range: U+20AC takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace corvan::url::detail
