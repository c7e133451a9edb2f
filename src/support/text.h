// Text as the shell meets it: UTF-8 bytes that may come from outside the process (other processes'
// command lines, files, the page, the network). Standard library only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvan::text {

// One well-formed UTF-8 sequence: the scalar value and how many bytes encode it.
struct CodePoint {
  char32_t value = 0;
  std::size_t length = 0;
};

// The well-formed sequence that starts at `at`, or none when the bytes there are ill-formed: a lone or
// unexpected continuation byte, a truncated sequence, an overlong form, a surrogate (U+D800..U+DFFF)
// or a value above U+10FFFF. `at` must be less than bytes.size().
std::optional<CodePoint> decode_utf8_at(std::string_view bytes, std::size_t at);

// The UTF-8 bytes of a scalar value (not a surrogate, at most U+10FFFF).
std::string encode_utf8(char32_t code_point);

// Whether every byte belongs to a well-formed UTF-8 sequence.
bool is_valid_utf8(std::string_view bytes);

// The bytes read the way the WHATWG UTF-8 decoder reads them: every maximal ill-formed subsequence
// becomes one U+FFFD, everything well-formed is kept byte for byte.
std::string repair_utf8(std::string_view bytes);

// Whether the code point has the Unicode White_Space property (25 code points).
bool is_unicode_white_space(char32_t code_point);

// The text without White_Space code points at either end. Bytes that are not well-formed UTF-8 count
// as ordinary characters, never as white space, and stop the trimming where they stand.
std::string_view trim_unicode_white_space(std::string_view text);

// ASCII case folding: 'A'..'Z' to 'a'..'z', every other byte (UTF-8 included) unchanged. Locale-free,
// for the case-insensitive ASCII names of protocols (URL schemes, HTTP header names, HTML tags).
constexpr char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string ascii_lower(std::string_view text);

// Whether the two texts are equal once ASCII letters are folded to lower case.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace corvan::text
