// Processing a component dictionary: resolving it against its base URL and, for URLs to match,
// canonicalising every component.
#pragma once

#include <expected>

#include "url/url_pattern.h"

namespace corvan::url::pattern_impl {

// pattern: the dictionary holds patterns; missing components stay none and nothing is canonicalised.
// url: the dictionary holds a URL to match; missing components are "" and each is canonicalised.
enum class InitKind { pattern, url };

std::expected<UrlPatternInit, ParseError> process_init(const UrlPatternInit& init, InitKind kind);

}  // namespace corvan::url::pattern_impl
