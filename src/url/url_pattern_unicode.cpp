#include "url/url_pattern_unicode.h"

#include <unicode/uchar.h>
#include <unicode/uset.h>

#include <cstdint>

namespace corvan::url::pattern_impl {

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  char32_t code_point = 0;
  int bytes_needed = 0;
  int bytes_seen = 0;
  unsigned lower = 0x80;
  unsigned upper = 0xBF;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned byte = static_cast<unsigned char>(text[i]);
    if (bytes_needed == 0) {
      ++i;
      if (byte <= 0x7F) {
        out.push_back(byte);
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        bytes_needed = 1;
        code_point = byte & 0x1F;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        if (byte == 0xE0) lower = 0xA0;
        if (byte == 0xED) upper = 0x9F;
        bytes_needed = 2;
        code_point = byte & 0x0F;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        if (byte == 0xF0) lower = 0x90;
        if (byte == 0xF4) upper = 0x8F;
        bytes_needed = 3;
        code_point = byte & 0x07;
      } else {
        out.push_back(kReplacementCharacter);
      }
      continue;
    }
    if (byte < lower || byte > upper) {
      // The offending byte starts over; it is not consumed here.
      code_point = 0;
      bytes_needed = bytes_seen = 0;
      lower = 0x80;
      upper = 0xBF;
      out.push_back(kReplacementCharacter);
      continue;
    }
    ++i;
    lower = 0x80;
    upper = 0xBF;
    code_point = (code_point << 6) | (byte & 0x3F);
    if (++bytes_seen == bytes_needed) {
      out.push_back(code_point);
      code_point = 0;
      bytes_needed = bytes_seen = 0;
    }
  }
  if (bytes_needed != 0) out.push_back(kReplacementCharacter);
  return out;
}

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

std::string encode_utf8(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (const char32_t c : code_points) append_utf8(out, c);
  return out;
}

bool is_ascii(std::u32string_view code_points) {
  for (const char32_t c : code_points) {
    if (c > 0x7F) return false;
  }
  return true;
}

bool is_identifier_start(char32_t c) {
  if (c == U'$' || c == U'_') return true;
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START) != 0;
}

bool is_identifier_part(char32_t c) {
  if (c == U'$' || c == 0x200C || c == 0x200D) return true;
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE) != 0;
}

char32_t simple_case_fold(char32_t c) {
  if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c + 0x20 : c;
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

std::u32string case_fold_equivalents(char32_t folded) {
  if (folded < 0x80) {
    // Only two code points outside ASCII fold into it: U+017F (long s) and U+212A (Kelvin sign).
    std::u32string out{folded};
    if (folded >= U'a' && folded <= U'z') out.push_back(folded - 0x20);
    if (folded == U's') out.push_back(0x017F);
    if (folded == U'k') out.push_back(0x212A);
    return out;
  }
  // ICU's case closure is the full one; keep only the members whose simple folding is `folded`.
  std::u32string out{folded};
  USet* closure = uset_openEmpty();
  uset_add(closure, static_cast<UChar32>(folded));
  uset_closeOver(closure, USET_CASE_INSENSITIVE);
  const int32_t ranges = uset_getItemCount(closure);
  for (int32_t item = 0; item < ranges; ++item) {
    UChar32 start = 0;
    UChar32 end = 0;
    UErrorCode status = U_ZERO_ERROR;
    // Items with a string (multi-code-point closures) report a length above zero; skip them.
    if (uset_getItem(closure, item, &start, &end, nullptr, 0, &status) != 0) continue;
    for (UChar32 c = start; c <= end; ++c) {
      const auto candidate = static_cast<char32_t>(c);
      if (candidate != folded && simple_case_fold(candidate) == folded) out.push_back(candidate);
    }
  }
  uset_close(closure);
  return out;
}

}  // namespace corvan::url::pattern_impl
