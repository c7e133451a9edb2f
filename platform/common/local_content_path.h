// Which path of the local content origin a request URL asks for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvan::host {

// For a URL of the origin <scheme>://<host> (scheme compared without regard to case, host exactly),
// the path as written in the URL, without query and fragment; "/" when the URL has none. None for a
// URL of any other origin, including one with a port or user information.
std::optional<std::string> local_content_path(std::string_view url, std::string_view scheme,
                                              std::string_view host);

}  // namespace corvan::host
