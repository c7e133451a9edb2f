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

}  // namespace corvan::url::detail
