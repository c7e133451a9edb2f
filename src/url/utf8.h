// UTF-8 checks and repair for URL input. The URL standard works on scalar values; a byte string that
// is not valid UTF-8 is read the way its UTF-8 decoder reads it, each maximal ill-formed subsequence
// becoming U+FFFD.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvan::url::detail {

bool is_ascii(std::string_view text);

// Length of the longest prefix of text that is well-formed UTF-8.
std::size_t valid_utf8_prefix(std::string_view text);

// text with every ill-formed subsequence replaced by U+FFFD (as the WHATWG UTF-8 decoder does).
std::string repair_utf8(std::string_view text);

// text as code points, read the same way: each ill-formed subsequence becomes U+FFFD.
std::u32string decode_utf8(std::string_view text);
// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace corvan::url::detail
