// Glob patterns over window and webview labels: "*" matches any run of characters (also none), "?"
// exactly one character, every other character itself.
#pragma once

#include <string_view>

namespace corvan::manifest {

bool label_glob_matches(std::string_view pattern, std::string_view label);

}  // namespace corvan::manifest
