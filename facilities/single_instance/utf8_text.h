// UTF-8 text from bytes that came from outside the process (another process's command line or working
// directory).
#pragma once

#include <string>
#include <string_view>

namespace corvan::single_instance {

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes decoded as UTF-8 the way the WHATWG decoder does it: every maximal ill-formed subsequence
// becomes one U+FFFD, everything well-formed is kept byte for byte.
std::string decode_utf8_with_replacement(std::string_view bytes);

}  // namespace corvan::single_instance
