// Which URLs a page's request for a new window may hand on (to the system, through the core): the
// web and the mail and telephony schemes. Everything else is dropped.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvan::host {

// The scheme of an absolute URL text, lower-cased: an ASCII letter followed by letters, digits, "+",
// "-" or ".", ended by ":". None when the text does not begin with one.
std::optional<std::string> url_scheme(std::string_view url);

// True when the URL's scheme is http, https, mailto or tel.
bool is_new_window_scheme(std::string_view url);

}  // namespace corvan::host
