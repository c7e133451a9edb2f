// The Content-Type a file of the launcher page's folder is served with, chosen by its extension.
#pragma once

#include <string_view>

namespace corvan::manifest_gen {

// "text/html" for .html, "text/css", "text/javascript", "image/png" and a few other web types;
// "application/octet-stream" for anything unknown. The extension is compared without regard to case.
std::string_view content_type_for(std::string_view path);

// Whether a content type is text, for which the compressor's text mode suits better.
bool is_text_content_type(std::string_view content_type);

}  // namespace corvan::manifest_gen
