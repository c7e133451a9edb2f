// The build number of a version text: a single integer that grows with the version, for pages that
// compare versions numerically.
#pragma once

#include <cstdint>
#include <string_view>

namespace corvan {

// Splits the text at every "." and every "-" and takes the first three parts; each part that is a
// plain decimal number (digits only) fitting 32 bits gives its value, any other or missing part gives
// 0. The result is first * 10000 + second * 100 + third in uint32 arithmetic, which wraps on overflow.
// "1.0.0" -> 10000, "2.3.14" -> 20314, "1.2.0-beta.4" -> 10200.
std::uint32_t build_number(std::string_view version_text);

}  // namespace corvan
