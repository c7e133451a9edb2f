// Finds the inline scripts and style sheets of an HTML page: the text of every <script> element
// without a src attribute and of every <style> element, as a browser's tokenizer would see it, so that
// their hashes can be allowed by the page's content-security policy.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "manifest/hash_source.h"

namespace corvan::manifest_gen {

struct InlineText {
  manifest::HashSourceKind kind;  // script or style
  std::string text;               // the element's text, line breaks normalised to LF

  friend bool operator==(const InlineText&, const InlineText&) = default;
};

// In document order. Never fails: malformed markup is tokenized the forgiving way browsers do, and an
// element left open at the end of the input runs to the end.
std::vector<InlineText> inline_scripts_and_styles(std::string_view html);

}  // namespace corvan::manifest_gen
