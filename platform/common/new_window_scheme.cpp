#include "platform/common/new_window_scheme.h"

#include <algorithm>
#include <array>

#include "support/text.h"

namespace corvan::host {

namespace {

bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::optional<std::string> url_scheme(std::string_view url) {
  if (url.empty() || !is_ascii_alpha(url.front())) return std::nullopt;
  std::string scheme;
  for (const char c : url) {
    if (c == ':') return scheme;
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    scheme.push_back(text::ascii_lower(c));
  }
  return std::nullopt;
}

bool is_new_window_scheme(std::string_view url) {
  static constexpr std::array<std::string_view, 4> handed_on{"http", "https", "mailto", "tel"};
  const auto scheme = url_scheme(url);
  return scheme && std::ranges::find(handed_on, *scheme) != handed_on.end();
}

}  // namespace corvan::host
