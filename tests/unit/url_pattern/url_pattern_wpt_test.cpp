// Runs the whole web-platform-tests URLPattern data file. Every case must pass, except those in the
// reviewed list of unsupported cases next to it; each of those must still fail, and fail by refusing to
// compile the pattern (never by matching wrongly).
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <expected>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.h"
#include "url/url_pattern.h"

namespace corvan::url {
namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 8> kComponents = {"protocol", "username", "password", "hostname",
                                                         "port",     "pathname", "search",   "hash"};

bool is_hex(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

unsigned escape_value(std::string_view text, std::size_t at) {
  return static_cast<unsigned>(std::stoul(std::string(text.substr(at, 4)), nullptr, 16));
}

// Whether text[at..] is a "\uXXXX" escape.
bool is_unicode_escape(std::string_view text, std::size_t at) {
  return at + 6 <= text.size() && text[at] == '\\' && text[at + 1] == 'u' && is_hex(text[at + 2]) &&
         is_hex(text[at + 3]) && is_hex(text[at + 4]) && is_hex(text[at + 5]);
}

// The data holds strings with lone UTF-16 surrogates. URLPattern receives its strings as USVStrings, in
// which a lone surrogate has become U+FFFD, so the reader makes the same conversion (the JSON library
// refuses lone surrogates).
std::string replace_lone_surrogate_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] != 'u') {
      out.append(text.substr(i, 2));  // any other escape, "\\" included
      i += 2;
      continue;
    }
    if (!is_unicode_escape(text, i)) {
      out.push_back(text[i++]);
      continue;
    }
    const unsigned unit = escape_value(text, i + 2);
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high && is_unicode_escape(text, i + 6)) {
      const unsigned next = escape_value(text, i + 8);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(text.substr(i, 12));
        i += 12;
        continue;
      }
    }
    out.append(high || low ? std::string_view("\\uFFFD") : text.substr(i, 6));
    i += 6;
  }
  return out;
}

std::optional<json> read_json(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::stringstream contents;
  contents << file.rdbuf();
  json parsed = json::parse(replace_lone_surrogate_escapes(contents.str()), nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

// A URLPatternInit from a JSON dictionary; like the IDL conversion, it ignores members it does not know.
UrlPatternInit init_from(const json& dictionary) {
  UrlPatternInit init;
  const std::array<std::pair<std::string_view, std::optional<std::string>*>, 9> members = {{
      {"protocol", &init.protocol},
      {"username", &init.username},
      {"password", &init.password},
      {"hostname", &init.hostname},
      {"port", &init.port},
      {"pathname", &init.pathname},
      {"search", &init.search},
      {"hash", &init.hash},
      {"baseURL", &init.base_url},
  }};
  for (const auto& [name, member] : members) {
    if (auto found = dictionary.find(name); found != dictionary.end()) *member = found->get<std::string>();
  }
  return init;
}

UrlPatternOptions options_from(const json& dictionary) {
  return UrlPatternOptions{dictionary.value("ignoreCase", false)};
}

// The constructor call of a case. Argument lists the JavaScript overloads reject (a dictionary with a
// separate base URL, options before the base URL) have no counterpart in the C++ API: they are errors.
std::expected<UrlPattern, ParseError> construct(const json& args) {
  const auto shape_error = std::unexpected(ParseError{"argument list the API does not accept"});
  if (args.empty()) return UrlPattern::compile(UrlPatternInit{});
  const json& input = args[0];
  if (input.is_object()) {
    if (args.size() == 1) return UrlPattern::compile(init_from(input));
    if (args.size() == 2 && args[1].is_object())
      return UrlPattern::compile(init_from(input), options_from(args[1]));
    return shape_error;
  }
  const std::string pattern = input.get<std::string>();
  if (args.size() == 1) return UrlPattern::compile(pattern);
  if (args.size() == 2 && args[1].is_string())
    return UrlPattern::compile(pattern, args[1].get<std::string>());
  if (args.size() == 2 && args[1].is_object())
    return UrlPattern::compile(pattern, std::nullopt, options_from(args[1]));
  if (args.size() == 3 && args[1].is_string() && args[2].is_object()) {
    return UrlPattern::compile(pattern, args[1].get<std::string>(), options_from(args[2]));
  }
  return shape_error;
}

// The exec() call of a case; none for an argument list the API does not accept.
std::optional<std::optional<UrlPatternResult>> call_exec(const UrlPattern& pattern, const json& inputs) {
  if (inputs.empty()) return pattern.exec(UrlPatternInit{});
  const json& input = inputs[0];
  if (input.is_object()) {
    if (inputs.size() != 1) return std::nullopt;
    return pattern.exec(init_from(input));
  }
  if (inputs.size() == 1) return pattern.exec(input.get<std::string>());
  if (inputs.size() == 2 && inputs[1].is_string()) {
    return pattern.exec(input.get<std::string>(), inputs[1].get<std::string>());
  }
  return std::nullopt;
}

std::optional<bool> call_test(const UrlPattern& pattern, const json& inputs) {
  if (inputs.empty()) return pattern.test(UrlPatternInit{});
  const json& input = inputs[0];
  if (input.is_object()) {
    if (inputs.size() != 1) return std::nullopt;
    return pattern.test(init_from(input));
  }
  if (inputs.size() == 1) return pattern.test(input.get<std::string>());
  if (inputs.size() == 2 && inputs[1].is_string()) {
    return pattern.test(input.get<std::string>(), inputs[1].get<std::string>());
  }
  return std::nullopt;
}

const std::string& pattern_string(const UrlPattern& pattern, std::string_view component) {
  if (component == "protocol") return pattern.protocol();
  if (component == "username") return pattern.username();
  if (component == "password") return pattern.password();
  if (component == "hostname") return pattern.hostname();
  if (component == "port") return pattern.port();
  if (component == "pathname") return pattern.pathname();
  if (component == "search") return pattern.search();
  return pattern.hash();
}

const UrlPatternComponentResult& component_result(const UrlPatternResult& result,
                                                  std::string_view component) {
  if (component == "protocol") return result.protocol;
  if (component == "username") return result.username;
  if (component == "password") return result.password;
  if (component == "hostname") return result.hostname;
  if (component == "port") return result.port;
  if (component == "pathname") return result.pathname;
  if (component == "search") return result.search;
  return result.hash;
}

bool lists(const json& entry, std::string_view key, std::string_view component) {
  const auto found = entry.find(key);
  if (found == entry.end()) return false;
  for (const json& item : *found) {
    if (item.get<std::string>() == component) return true;
  }
  return false;
}

// What the data expects a component's pattern string to be when the case does not say: the dictionary's
// own text, "*" after a more general component given, the base URL's value, or "*".
std::string expected_pattern_string(const json& entry, std::string_view component) {
  if (const auto found = entry.find("expected_obj"); found != entry.end() && found->contains(component)) {
    return (*found)[std::string(component)].get<std::string>();
  }
  if (lists(entry, "exactly_empty_components", component)) return "";
  const json& args = entry["pattern"];
  const json* dictionary = !args.empty() && args[0].is_object() ? &args[0] : nullptr;
  if (dictionary != nullptr && dictionary->contains(component) &&
      !(*dictionary)[std::string(component)].get<std::string>().empty()) {
    return (*dictionary)[std::string(component)].get<std::string>();
  }
  static const std::map<std::string_view, std::vector<std::string_view>> kEarlier = {
      {"protocol", {}},
      {"hostname", {"protocol"}},
      {"port", {"protocol", "hostname"}},
      {"username", {}},
      {"password", {}},
      {"pathname", {"protocol", "hostname", "port"}},
      {"search", {"protocol", "hostname", "port", "pathname"}},
      {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
  };
  if (dictionary != nullptr) {
    for (const std::string_view earlier : kEarlier.at(component)) {
      if (dictionary->contains(earlier)) return "*";
    }
  }
  std::optional<std::string> base_text;
  if (dictionary != nullptr && dictionary->contains("baseURL")) {
    base_text = (*dictionary)["baseURL"].get<std::string>();
  } else if (args.size() > 1 && args[1].is_string()) {
    base_text = args[1].get<std::string>();
  }
  if (base_text && component != "username" && component != "password") {
    auto base = parse(*base_text);
    if (!base) return "<base URL does not parse>";
    if (component == "protocol") return std::string(base->scheme());
    if (component == "hostname") return std::string(base->hostname());
    if (component == "port") return std::string(base->port_text());
    if (component == "pathname") return std::string(base->pathname());
    if (component == "search") return std::string(base->search().empty() ? "" : base->search().substr(1));
    return std::string(base->hash().empty() ? "" : base->hash().substr(1));
  }
  return "*";
}

std::string describe(const std::optional<std::string>& value) {
  return value ? "\"" + *value + "\"" : "undefined";
}

// Compares a component's match with the data's expectation; empty when they agree.
std::string compare_component(const json& entry, std::string_view component,
                              const UrlPatternComponentResult& actual) {
  const json& expected_match = entry["expected_match"];
  std::string expected_input;
  std::map<std::string, std::optional<std::string>> expected_groups;
  if (const auto found = expected_match.find(component); found != expected_match.end()) {
    expected_input = (*found)["input"].get<std::string>();
    for (const auto& [name, value] : (*found)["groups"].items()) {
      expected_groups[name] =
          value.is_null() ? std::nullopt : std::optional<std::string>(value.get<std::string>());
    }
  } else if (!lists(entry, "exactly_empty_components", component)) {
    expected_groups["0"] = "";  // a default "*" component matched the empty input
  }
  std::string problems;
  if (actual.input != expected_input) {
    problems +=
        std::string(component) + ".input is \"" + actual.input + "\", expected \"" + expected_input + "\"; ";
  }
  if (actual.groups != expected_groups) {
    problems += std::string(component) + ".groups are {";
    for (const auto& [name, value] : actual.groups) problems += name + ": " + describe(value) + ", ";
    problems += "}, expected {";
    for (const auto& [name, value] : expected_groups) problems += name + ": " + describe(value) + ", ";
    problems += "}; ";
  }
  return problems;
}

struct Outcome {
  bool passed = false;
  bool refused_to_compile = false;  // failed only because compiling a valid pattern gave an error
  std::string detail;
};

Outcome fail(std::string detail) {
  return Outcome{false, false, std::move(detail)};
}

Outcome run_case(const json& entry) {
  auto pattern = construct(entry["pattern"]);
  const bool error_expected = entry.value("expected_obj", json()) == "error";
  if (error_expected) {
    if (pattern) return fail("compiled although the pattern is invalid");
    return Outcome{true, false, ""};
  }
  if (!pattern) return Outcome{false, true, "refused: " + pattern.error().message};

  std::string problems;
  for (const std::string_view component : kComponents) {
    const std::string expected = expected_pattern_string(entry, component);
    if (pattern_string(*pattern, component) != expected) {
      problems += std::string(component) + " pattern is \"" + pattern_string(*pattern, component) +
                  "\", expected \"" + expected + "\"; ";
    }
  }
  if (!problems.empty()) return fail(problems);

  const auto inputs = entry.find("inputs");
  if (inputs == entry.end()) return Outcome{true, false, ""};
  const json& expected_match = entry["expected_match"];
  const auto tested = call_test(*pattern, *inputs);
  const auto executed = call_exec(*pattern, *inputs);
  if (expected_match == "error") {
    if (tested || executed) return fail("matched an argument list that must be rejected");
    return Outcome{true, false, ""};
  }
  if (!tested || !executed) return fail("argument list rejected");
  const bool match_expected = expected_match.is_object();
  if (*tested != match_expected) return fail(std::string("test() gave ") + (*tested ? "true" : "false"));
  if (executed->has_value() != match_expected) return fail("exec() disagrees with test()");
  if (!match_expected) return Outcome{true, false, ""};
  // The echo of the inputs ("inputs" in the result) is a JavaScript concern; the C++ result has no copy.
  for (const std::string_view component : kComponents) {
    problems += compare_component(entry, component, component_result(**executed, component));
  }
  if (!problems.empty()) return fail(problems);
  return Outcome{true, false, ""};
}

const json* find_listed(const json& unsupported, const json& entry) {
  for (const json& listed : unsupported) {
    if (listed["pattern"] == entry["pattern"] &&
        listed.value("inputs", json()) == entry.value("inputs", json())) {
      return &listed;
    }
  }
  return nullptr;
}

TEST(UrlPatternWpt, WholeFilePassesApartFromReviewedUnsupportedCases) {
  const auto data = read_json(CORVAN_TEST_DATA_DIR "/wpt/urlpatterntestdata.json");
  ASSERT_TRUE(data && data->is_array() && !data->empty()) << "cannot read urlpatterntestdata.json";
  const auto unsupported = read_json(CORVAN_TEST_DATA_DIR "/wpt/urlpattern-unsupported.json");
  ASSERT_TRUE(unsupported && unsupported->is_array()) << "cannot read urlpattern-unsupported.json";
  for (const json& listed : *unsupported) {
    EXPECT_FALSE(listed.value("reason", "").empty()) << "listed case without a reason: " << listed.dump();
  }

  std::size_t passed = 0;
  std::size_t listed_count = 0;
  std::vector<bool> listed_used(unsupported->size(), false);
  for (std::size_t index = 0; index < data->size(); ++index) {
    const json& entry = (*data)[index];
    const Outcome outcome = run_case(entry);
    const json* listed = find_listed(*unsupported, entry);
    const std::string name = "case " + std::to_string(index) + " " + entry["pattern"].dump() +
                             (entry.contains("inputs") ? " inputs " + entry["inputs"].dump() : "");
    if (outcome.passed) ++passed;
    if (listed == nullptr) {
      EXPECT_TRUE(outcome.passed) << name << ": " << outcome.detail;
      continue;
    }
    ++listed_count;
    listed_used[static_cast<std::size_t>(listed - &(*unsupported)[0])] = true;
    EXPECT_FALSE(outcome.passed) << name << " passes now; take it off the unsupported list";
    EXPECT_TRUE(outcome.passed || outcome.refused_to_compile)
        << name << " is listed as unsupported but fails by matching wrongly: " << outcome.detail;
  }
  for (std::size_t i = 0; i < unsupported->size(); ++i) {
    EXPECT_TRUE(listed_used[i]) << "listed case not in the data: " << (*unsupported)[i].dump();
  }

  const double rate = 100.0 * static_cast<double>(passed) / static_cast<double>(data->size());
  char figures[160];
  std::snprintf(figures, sizeof figures,
                "URLPattern WPT: %zu cases, %zu passed (%.1f%%), %zu listed as unsupported", data->size(),
                passed, rate, listed_count);
  std::cout << figures << "\n";
  RecordProperty("passed", static_cast<int>(passed));
  RecordProperty("cases", static_cast<int>(data->size()));
}

TEST(UrlPatternWpt, LoneSurrogateEscapesBecomeReplacementCharacters) {
  EXPECT_EQ(replace_lone_surrogate_escapes(R"("\uD83D\uDEB2")"), R"("\uD83D\uDEB2")");
  EXPECT_EQ(replace_lone_surrogate_escapes(R"("\uD83D \uDEB2")"), R"("\uFFFD \uFFFD")");
  EXPECT_EQ(replace_lone_surrogate_escapes(R"("\\uD83D")"), R"("\\uD83D")");
  EXPECT_EQ(replace_lone_surrogate_escapes(R"("\u0041\uDC00")"), R"("\u0041\uFFFD")");
}

}  // namespace
}  // namespace corvan::url
