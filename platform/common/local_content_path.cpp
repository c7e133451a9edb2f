#include "platform/common/local_content_path.h"

#include "platform/common/new_window_scheme.h"

namespace corvan::host {

std::optional<std::string> local_content_path(std::string_view url, std::string_view scheme,
                                              std::string_view host) {
  const auto url_scheme_text = url_scheme(url);
  if (!url_scheme_text || *url_scheme_text != scheme) return std::nullopt;
  std::string_view rest = url.substr(url_scheme_text->size() + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  const std::size_t authority_end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authority_end);
  if (authority != host) return std::nullopt;
  if (authority_end == std::string_view::npos) return std::string("/");
  rest.remove_prefix(authority_end);
  const std::string_view path = rest.substr(0, rest.find_first_of("?#"));
  return path.empty() ? std::string("/") : std::string(path);
}

}  // namespace corvan::host
