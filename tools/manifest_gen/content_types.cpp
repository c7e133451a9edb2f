#include "manifest_gen/content_types.h"

#include <algorithm>
#include <string>

#include "support/text.h"

namespace corvan::manifest_gen {
namespace {

struct ExtensionType {
  std::string_view extension;
  std::string_view content_type;
};

constexpr ExtensionType kTypes[] = {
    {"html", "text/html"},     {"htm", "text/html"},         {"css", "text/css"},
    {"js", "text/javascript"}, {"mjs", "text/javascript"},   {"json", "application/json"},
    {"png", "image/png"},      {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},      {"webp", "image/webp"},       {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"},   {"woff", "font/woff"},        {"woff2", "font/woff2"},
    {"txt", "text/plain"},     {"wasm", "application/wasm"},
};

}  // namespace

std::string_view content_type_for(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  const std::string extension = text::ascii_lower(name.substr(dot + 1));
  for (const ExtensionType& type : kTypes) {
    if (type.extension == extension) return type.content_type;
  }
  return "application/octet-stream";
}

bool is_text_content_type(std::string_view content_type) {
  return content_type.starts_with("text/") || content_type == "application/json" ||
         content_type == "image/svg+xml";
}

}  // namespace corvan::manifest_gen
