#include "manifest_gen/html_inline.h"

#include <algorithm>
#include <optional>

#include "support/text.h"

namespace corvan::manifest_gen {
namespace {

using manifest::HashSourceKind;

bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_html_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool starts_with_ci(std::string_view text, std::size_t at, std::string_view prefix) {
  if (text.size() - std::min(at, text.size()) < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (text::ascii_lower(text[at + i]) != prefix[i]) return false;
  }
  return true;
}

// The tokenizer sees the input after preprocessing: CR LF and lone CR become LF.
std::string normalise_newlines(std::string_view input) {
  std::string output;
  output.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '\r') {
      output += '\n';
      if (i + 1 < input.size() && input[i + 1] == '\n') ++i;
    } else {
      output += input[i];
    }
  }
  return output;
}

// In script and raw text the tokenizer hands on NUL as U+FFFD.
std::string replace_nul(std::string_view text) {
  std::string output;
  output.reserve(text.size());
  for (const char c : text) {
    if (c == '\0') {
      output += "\xEF\xBF\xBD";
    } else {
      output += c;
    }
  }
  return output;
}

// "</name" followed by a character that ends a tag name: an appropriate end tag for the element.
bool end_tag_at(std::string_view html, std::size_t at, std::string_view name) {
  if (!starts_with_ci(html, at, "</") || !starts_with_ci(html, at + 2, name)) return false;
  const std::size_t after = at + 2 + name.size();
  return after < html.size() && (is_html_space(html[after]) || html[after] == '/' || html[after] == '>');
}

bool start_tag_at(std::string_view html, std::size_t at, std::string_view name) {
  if (!starts_with_ci(html, at, "<") || !starts_with_ci(html, at + 1, name)) return false;
  const std::size_t after = at + 1 + name.size();
  return after < html.size() && (is_html_space(html[after]) || html[after] == '/' || html[after] == '>');
}

// Skips a tag's attributes from `at` (just past the tag name) to just past its closing ">", noting
// whether an attribute named `wanted` appears.
std::size_t skip_attributes(std::string_view html, std::size_t at, std::string_view wanted, bool& found) {
  while (at < html.size()) {
    const char c = html[at];
    if (c == '>') return at + 1;
    if (is_html_space(c) || c == '/') {
      ++at;
      continue;
    }
    // Attribute name: up to a space, "/", ">" or "=" (a leading "=" belongs to the name).
    const std::size_t name_start = at++;
    while (at < html.size() && !is_html_space(html[at]) && html[at] != '/' && html[at] != '>' &&
           html[at] != '=') {
      ++at;
    }
    const std::string_view name = html.substr(name_start, at - name_start);
    if (name.size() == wanted.size() && starts_with_ci(html, name_start, wanted)) found = true;
    std::size_t look = at;
    while (look < html.size() && is_html_space(html[look])) ++look;
    if (look >= html.size() || html[look] != '=') continue;
    at = look + 1;
    while (at < html.size() && is_html_space(html[at])) ++at;
    if (at >= html.size()) break;
    if (html[at] == '"' || html[at] == '\'') {
      const std::size_t close = html.find(html[at], at + 1);
      at = close == std::string_view::npos ? html.size() : close + 1;
    } else {
      while (at < html.size() && !is_html_space(html[at]) && html[at] != '>') ++at;
    }
  }
  return html.size();
}

// Where raw text of the element `name` ends: the start of its end tag, or the end of the input.
std::size_t raw_text_end(std::string_view html, std::size_t at, std::string_view name) {
  while (at < html.size()) {
    const std::size_t next = html.find('<', at);
    if (next == std::string_view::npos) return html.size();
    if (end_tag_at(html, next, name)) return next;
    at = next + 1;
  }
  return html.size();
}

// Script data has escape states: after "<!--", a nested "<script" hides the next "</script" until the
// comment ends, as in the tokenizer's script data (double) escaped states.
std::size_t script_text_end(std::string_view html, std::size_t at) {
  enum class State { data, escaped, double_escaped } state = State::data;
  while (at < html.size()) {
    if (state != State::double_escaped && end_tag_at(html, at, "script")) return at;
    if (state == State::data && html.compare(at, 4, "<!--") == 0) {
      state = State::escaped;
      at += 4;
      continue;
    }
    if (state != State::data && html.compare(at, 3, "-->") == 0) {
      state = State::data;
      at += 3;
      continue;
    }
    if (state == State::escaped && start_tag_at(html, at, "script")) {
      state = State::double_escaped;
      at += 7;
      continue;
    }
    if (state == State::double_escaped && end_tag_at(html, at, "script")) {
      state = State::escaped;
      at += 8;
      continue;
    }
    ++at;
  }
  return html.size();
}

// Past a comment that starts at `at` ("<!--"), including the abrupt forms "<!-->" and "<!--->".
std::size_t skip_comment(std::string_view html, std::size_t at) {
  const std::size_t body = at + 4;
  if (html.compare(body, 1, ">") == 0) return body + 1;
  if (html.compare(body, 2, "->") == 0) return body + 2;
  const std::size_t close = html.find("-->", body);
  return close == std::string_view::npos ? html.size() : close + 3;
}

std::size_t skip_to_tag_end(std::string_view html, std::size_t at) {
  const std::size_t close = html.find('>', at);
  return close == std::string_view::npos ? html.size() : close + 1;
}

// Elements whose content is text up to their own end tag (with scripting enabled, as in the webview).
bool is_raw_text_element(std::string_view name) {
  static constexpr std::string_view kNames[] = {"style",    "xmp",      "iframe", "noembed",
                                                "noframes", "noscript", "title",  "textarea"};
  return std::ranges::find(kNames, name) != std::end(kNames);
}

}  // namespace

std::vector<InlineText> inline_scripts_and_styles(std::string_view input) {
  const std::string html_text = normalise_newlines(input);
  const std::string_view html = html_text;
  std::vector<InlineText> found;
  std::size_t at = 0;
  while (at < html.size()) {
    const std::size_t open = html.find('<', at);
    if (open == std::string_view::npos) break;
    if (html.compare(open, 4, "<!--") == 0) {
      at = skip_comment(html, open);
      continue;
    }
    if (html.compare(open, 2, "<!") == 0 || html.compare(open, 2, "<?") == 0) {
      at = skip_to_tag_end(html, open);  // doctype, CDATA outside foreign content, processing instruction
      continue;
    }
    if (html.compare(open, 2, "</") == 0 && open + 2 < html.size() && is_ascii_alpha(html[open + 2])) {
      bool unused = false;
      at = skip_attributes(html, open + 2, "", unused);
      continue;
    }
    if (open + 1 >= html.size() || !is_ascii_alpha(html[open + 1])) {
      at = open + 1;  // a lone "<" is text
      continue;
    }
    std::size_t name_end = open + 1;
    while (name_end < html.size() && !is_html_space(html[name_end]) && html[name_end] != '/' &&
           html[name_end] != '>') {
      ++name_end;
    }
    const std::string name = text::ascii_lower(html.substr(open + 1, name_end - open - 1));
    bool has_src = false;
    const std::size_t content = skip_attributes(html, name_end, "src", has_src);
    if (name == "plaintext") break;
    if (name == "script") {
      const std::size_t end = script_text_end(html, content);
      if (!has_src)
        found.push_back({HashSourceKind::script, replace_nul(html.substr(content, end - content))});
      at = end;
    } else if (is_raw_text_element(name)) {
      const std::size_t end = raw_text_end(html, content, name);
      if (name == "style")
        found.push_back({HashSourceKind::style, replace_nul(html.substr(content, end - content))});
      at = end;
    } else {
      at = content;
    }
  }
  return found;
}

}  // namespace corvan::manifest_gen
