// Loading of the web-platform-tests data files in tests/data/wpt.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace corvan::url::testing {

// JSON text with every escaped lone surrogate ("\uD800" without its pair) replaced by "\uFFFD". A
// browser turns lone surrogates of a JavaScript string into U+FFFD before the URL parser sees them;
// the JSON reader would reject them.
std::string replace_lone_surrogate_escapes(std::string_view json_text);

// The parsed file tests/data/wpt/<name>; throws when it cannot be read.
nlohmann::json load_wpt_file(std::string_view name);

// The name of a case in failure reports: its input, plus " against " and the base when there is one.
std::string case_key(std::string_view input, const nlohmann::json& base);

}  // namespace corvan::url::testing
