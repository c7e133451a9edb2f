// Code point helpers shared by the URL pattern units: UTF-8 decoding and encoding, the identifier
// classes that pattern group names use, and the simple case folding of case-insensitive matching.
#pragma once

#include <string>
#include <string_view>

namespace corvan::url::pattern_impl {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes UTF-8 the way the WHATWG UTF-8 decoder does: each invalid or truncated sequence becomes
// U+FFFD, so the result is always a list of Unicode scalar values.
std::u32string decode_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t code_point);
std::string encode_utf8(std::u32string_view code_points);

bool is_ascii(std::u32string_view code_points);

// ECMAScript IdentifierStart (ID_Start, "$", "_") and IdentifierPart (ID_Continue, "$", ZWNJ, ZWJ).
bool is_identifier_start(char32_t c);
bool is_identifier_part(char32_t c);

// Unicode simple case folding (the "C" and "S" mappings of CaseFolding.txt).
char32_t simple_case_fold(char32_t c);
// Every code point whose simple case folding is `folded`, including `folded` itself.
std::u32string case_fold_equivalents(char32_t folded);

}  // namespace corvan::url::pattern_impl
