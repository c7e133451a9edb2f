// Reading a URL query as form-encoded name/value pairs (application/x-www-form-urlencoded).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvan::bridge {

// Splits the query at every "&", skips empty parts, splits each part at its first "=" (no "=" gives an
// empty value), and decodes name and value: "+" becomes a space, then each "%" followed by two hex
// digits becomes that byte (any other "%" stays as it is). The results are byte strings; they are not
// checked for valid UTF-8. Pairs keep their order, repeated names included.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query);

// The "+" and percent decoding of one name or value, as above.
std::string form_decode(std::string_view text);

}  // namespace corvan::bridge
