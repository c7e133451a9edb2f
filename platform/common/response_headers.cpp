#include "platform/common/response_headers.h"

#include <algorithm>

namespace corvan::host {

std::string single_line(std::string_view value) {
  std::string line(value);
  std::ranges::replace_if(
      line, [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');
  return line;
}

std::string local_content_headers(std::string_view content_type, std::string_view content_security_policy) {
  std::string headers = "Content-Type: " + single_line(content_type);
  if (!content_security_policy.empty())
    headers += "\r\nContent-Security-Policy: " + single_line(content_security_policy);
  return headers;
}

}  // namespace corvan::host
