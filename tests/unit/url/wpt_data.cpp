#include "wpt_data.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvan::url::testing {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape at text[i], or -1.
int escaped_code_unit(std::string_view text, std::size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  int value = 0;
  for (std::size_t k = 2; k < 6; ++k) {
    const int digit = hex_value(text[i + k]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

bool is_high_surrogate(int unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(int unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

std::string replace_lone_surrogate_escapes(std::string_view json_text) {
  std::string out;
  out.reserve(json_text.size());
  std::size_t i = 0;
  while (i < json_text.size()) {
    if (json_text[i] != '\\') {
      out.push_back(json_text[i++]);
      continue;
    }
    const int unit = escaped_code_unit(json_text, i);
    if (unit < 0) {
      // Another escape ("\\", "\n", ...): copy both characters so an escaped backslash is not
      // mistaken for the start of "\u".
      out.append(json_text.substr(i, 2));
      i += 2;
      continue;
    }
    if (is_high_surrogate(unit) && is_low_surrogate(escaped_code_unit(json_text, i + 6))) {
      out.append(json_text.substr(i, 12));
      i += 12;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      out.append("\\uFFFD");
      i += 6;
    } else {
      out.append(json_text.substr(i, 6));
      i += 6;
    }
  }
  return out;
}

nlohmann::json load_wpt_file(std::string_view name) {
  const std::string path = std::string(CORVAN_TEST_DATA_DIR) + "/wpt/" + std::string(name);
  return nlohmann::json::parse(replace_lone_surrogate_escapes(read_file(path)));
}

std::string case_key(std::string_view input, const nlohmann::json& base) {
  std::string key(input);
  if (base.is_string()) key.append(" against ").append(base.get<std::string>());
  return key;
}

}  // namespace corvan::url::testing
