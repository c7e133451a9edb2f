#include "url/url_pattern_unicode.h"

#include "url/unicode.h"
#include "url/utf8.h"

namespace corvan::url::pattern_impl {

std::u32string decode_utf8(std::string_view text) {
  return detail::decode_utf8(text);
}

void append_utf8(std::string& out, char32_t code_point) {
  detail::append_utf8(out, code_point);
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
  return c == U'$' || c == U'_' || unicode::is_id_start(c);
}

bool is_identifier_part(char32_t c) {
  return c == U'$' || c == 0x200C || c == 0x200D || unicode::is_id_continue(c);
}

char32_t simple_case_fold(char32_t c) {
  return unicode::simple_case_fold(c);
}

std::u32string case_fold_equivalents(char32_t folded) {
  std::u32string out{folded};
  unicode::append_case_fold_sources(out, folded);
  return out;
}

}  // namespace corvan::url::pattern_impl
