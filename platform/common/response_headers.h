// The HTTP response headers with which a host answers requests to its local content origin.
#pragma once

#include <string>
#include <string_view>

namespace corvan::host {

// A header value kept on one line: line breaks and NUL characters become spaces, so a value can
// never end its header and start another.
std::string single_line(std::string_view value);

// The headers of a local content answer as the text block "Name: value" lines joined by CRLF (the
// form WebView2's CreateWebResourceResponse takes): the content type, then the content-security
// policy when there is one.
std::string local_content_headers(std::string_view content_type, std::string_view content_security_policy);

}  // namespace corvan::host
