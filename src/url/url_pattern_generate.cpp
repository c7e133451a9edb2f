// Turning a part list into the regular expression that matches it and into its normalised pattern string.
#include <cstddef>
#include <string>

#include "url/url_pattern_parts.h"
#include "url/url_pattern_unicode.h"

namespace corvan::url::pattern_impl {
namespace {

std::string_view modifier_text(PartModifier modifier) {
  switch (modifier) {
    case PartModifier::zero_or_more:
      return "*";
    case PartModifier::optional:
      return "?";
    case PartModifier::one_or_more:
      return "+";
    case PartModifier::none:
      break;
  }
  return "";
}

char32_t first_code_point(std::string_view text) {
  const std::u32string decoded = decode_utf8(text);
  return decoded.empty() ? 0 : decoded.front();
}

bool starts_with_ascii_digit(std::string_view text) {
  return !text.empty() && text[0] >= '0' && text[0] <= '9';
}

void append_group_regexp(std::string& result, const Part& part, std::string_view regexp_value) {
  const std::string_view modifier = modifier_text(part.modifier);
  if (part.prefix.empty() && part.suffix.empty()) {
    // "(value)?" for single groups; a repeated group captures all repetitions: "((?:value)*)".
    if (part.modifier == PartModifier::none || part.modifier == PartModifier::optional) {
      ((result += '(') += regexp_value) += ')';
      result += modifier;
    } else {
      ((result += "((?:") += regexp_value) += ')';
      (result += modifier) += ')';
    }
    return;
  }
  const std::string prefix = escape_regexp_string(part.prefix);
  const std::string suffix = escape_regexp_string(part.suffix);
  if (part.modifier == PartModifier::none || part.modifier == PartModifier::optional) {
    // "(?:prefix(value)suffix)?"
    result += "(?:" + prefix + "(" + std::string(regexp_value) + ")" + suffix + ")";
    result += modifier;
    return;
  }
  // Repetitions are separated by suffix and prefix, and the whole run is wrapped in one prefix and suffix:
  // "(?:prefix((?:value)(?:suffixprefix(?:value))*)suffix)?"
  result += "(?:" + prefix + "((?:" + std::string(regexp_value) + ")(?:" + suffix + prefix +
            "(?:" + std::string(regexp_value) + "))*)" + suffix + ")";
  if (part.modifier == PartModifier::zero_or_more) result += '?';
}

}  // namespace

std::string escape_regexp_string(std::string_view input) {
  std::string result;
  result.reserve(input.size());
  for (const char c : input) {
    switch (c) {
      case '.':
      case '+':
      case '*':
      case '?':
      case '^':
      case '$':
      case '{':
      case '}':
      case '(':
      case ')':
      case '[':
      case ']':
      case '|':
      case '/':
      case '\\':
        result += '\\';
        break;
      default:
        break;
    }
    result += c;
  }
  return result;
}

std::string escape_pattern_string(std::string_view input) {
  std::string result;
  result.reserve(input.size());
  for (const char c : input) {
    switch (c) {
      case '+':
      case '*':
      case '?':
      case ':':
      case '{':
      case '}':
      case '(':
      case ')':
      case '\\':
        result += '\\';
        break;
      default:
        break;
    }
    result += c;
  }
  return result;
}

std::string generate_segment_wildcard_regexp(const PatternOptions& options) {
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

RegexpAndNames generate_regexp_and_names(const std::vector<Part>& parts, const PatternOptions& options) {
  RegexpAndNames out;
  out.regexp = "^";
  for (const Part& part : parts) {
    if (part.type == PartType::fixed_text) {
      if (part.modifier == PartModifier::none) {
        out.regexp += escape_regexp_string(part.value);
      } else {
        out.regexp += "(?:" + escape_regexp_string(part.value) + ")";
        out.regexp += modifier_text(part.modifier);
      }
      continue;
    }
    out.names.push_back(part.name);
    std::string regexp_value = part.value;
    if (part.type == PartType::segment_wildcard) {
      regexp_value = generate_segment_wildcard_regexp(options);
    } else if (part.type == PartType::full_wildcard) {
      regexp_value = kFullWildcardRegexpValue;
    }
    append_group_regexp(out.regexp, part, regexp_value);
  }
  out.regexp += "$";
  return out;
}

std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options) {
  std::string result;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const Part& part = parts[index];
    const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
    const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
    if (part.type == PartType::fixed_text) {
      if (part.modifier == PartModifier::none) {
        result += escape_pattern_string(part.value);
      } else {
        result += "{" + escape_pattern_string(part.value) + "}";
        result += modifier_text(part.modifier);
      }
      continue;
    }
    const bool custom_name = !starts_with_ascii_digit(part.name);
    bool needs_grouping = !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    // A named segment wildcard followed by text that could continue its name ("{:a}b") needs braces.
    if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
        part.modifier == PartModifier::none && next != nullptr && next->prefix.empty() &&
        next->suffix.empty()) {
      if (next->type == PartType::fixed_text) {
        needs_grouping = !next->value.empty() && is_identifier_part(first_code_point(next->value));
      } else {
        needs_grouping = starts_with_ascii_digit(next->name);
      }
    }
    // A group right after text ending in the prefix character would take that character as its prefix.
    if (!needs_grouping && part.prefix.empty() && previous != nullptr &&
        previous->type == PartType::fixed_text && !options.prefix.empty() && !previous->value.empty() &&
        previous->value.back() == options.prefix.front()) {
      needs_grouping = true;
    }
    if (needs_grouping) result += '{';
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += ":" + part.name;
    if (part.type == PartType::regexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::segment_wildcard && !custom_name) {
      result += "(" + generate_segment_wildcard_regexp(options) + ")";
    } else if (part.type == PartType::full_wildcard) {
      if (!custom_name &&
          (previous == nullptr || previous->type == PartType::fixed_text ||
           previous->modifier != PartModifier::none || needs_grouping || !part.prefix.empty())) {
        result += '*';
      } else {
        result += "(" + std::string(kFullWildcardRegexpValue) + ")";
      }
    }
    if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
        is_identifier_part(first_code_point(part.suffix))) {
      result += '\\';
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += '}';
    result += modifier_text(part.modifier);
  }
  return result;
}

}  // namespace corvan::url::pattern_impl
