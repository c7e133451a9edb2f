// Compares our URL parser with the URL Standard's reference implementation over a fixed corpus: for
// each input, the href (or strict domain-to-ASCII result) the reference gave, written by
// reference_results.js, against ours. Every difference must be one of the reviewed ones in the
// expected-differences file, with the same results on both sides, and every reviewed one must still
// occur, so the list cannot go stale.
//
// Usage: url_differential CORPUS.jsonl REFERENCE.jsonl EXPECTED.json
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/read_file.h"
#include "url/url.h"

namespace {

using nlohmann::json;

struct Case {
  std::string kind, input;
  std::optional<std::string> base;

  auto operator<=>(const Case&) const = default;
};

// One outcome as the result files write it: a string, or null for failure.
using Outcome = std::optional<std::string>;

struct Difference {
  Outcome ours, reference;
  std::string reason;  // empty when not reviewed
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    if (end > start) lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::optional<json> parse_json_text(std::string_view text) {
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<Case> case_from(const json& entry) {
  if (!entry.is_object() || !entry.contains("kind") || !entry.contains("input")) return std::nullopt;
  Case c{entry.at("kind").get<std::string>(), entry.at("input").get<std::string>(), std::nullopt};
  if (entry.contains("base")) c.base = entry.at("base").get<std::string>();
  return c;
}

Outcome outcome_from(const json& value) {
  return value.is_string() ? Outcome(value.get<std::string>()) : std::nullopt;
}

std::optional<Outcome> ours(const Case& c) {
  if (c.kind == "strict") {
    const auto ascii = corvan::url::domain_to_ascii(c.input, true);
    return ascii ? Outcome(*ascii) : std::nullopt;
  }
  if (c.kind != "url") return std::nullopt;
  std::optional<corvan::url::Url> base;
  if (c.base) {
    auto parsed = corvan::url::parse(*c.base);
    if (!parsed) return std::nullopt;
    base = std::move(*parsed);
  }
  const auto url = base ? corvan::url::parse(c.input, &*base) : corvan::url::parse(c.input);
  return url ? Outcome(std::string(url->href())) : std::nullopt;
}

std::string describe(const Outcome& outcome) {
  return outcome ? *outcome : "(failure)";
}

std::string describe(const Case& c) {
  json entry = {{"kind", c.kind}, {"input", c.input}};
  if (c.base) entry["base"] = *c.base;
  return entry.dump();
}

int fail_with(const char* message, const std::string& detail) {
  std::fprintf(stderr, "url differential: %s %s\n", message, detail.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return fail_with("usage: url_differential CORPUS.jsonl REFERENCE.jsonl EXPECTED.json", "");
  const auto corpus_text = corvan::read_file(argv[1]);
  const auto reference_text = corvan::read_file(argv[2]);
  const auto expected_text = corvan::read_file(argv[3]);
  if (!corpus_text || !reference_text || !expected_text) return fail_with("cannot read", "an input file");
  const auto corpus = lines_of(*corpus_text);
  const auto reference = lines_of(*reference_text);
  if (corpus.size() != reference.size())
    return fail_with("the reference results do not match the corpus", "");

  std::map<Case, Difference> reviewed;
  const auto expected = parse_json_text(*expected_text);
  if (!expected || !expected->is_array()) return fail_with("malformed", argv[3]);
  for (const auto& entry : *expected) {
    const auto c = case_from(entry);
    if (!c || !entry.contains("ours") || !entry.contains("reference") || !entry.contains("reason")) {
      return fail_with("malformed entry", entry.dump());
    }
    reviewed[*c] = {outcome_from(entry.at("ours")), outcome_from(entry.at("reference")),
                    entry.at("reason").get<std::string>()};
  }

  std::size_t differences = 0, unexpected = 0;
  std::map<std::string, std::size_t> by_reason;
  std::set<Case> seen;
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    const auto entry = parse_json_text(corpus[i]);
    const auto reference_value = parse_json_text(reference[i]);
    const auto c = entry ? case_from(*entry) : std::nullopt;
    if (!c || !reference_value) return fail_with("malformed line", corpus[i]);
    const auto mine = ours(*c);
    if (!mine) return fail_with("unusable case (unknown kind or a base that does not parse)", corpus[i]);
    const Outcome theirs = outcome_from(*reference_value);
    if (*mine == theirs) continue;
    ++differences;
    const auto found = reviewed.find(*c);
    if (found != reviewed.end() && found->second.ours == *mine && found->second.reference == theirs) {
      ++by_reason[found->second.reason];
      seen.insert(*c);
      continue;
    }
    ++unexpected;
    std::fprintf(stderr, "difference: %s\n  ours:      %s\n  reference: %s\n", describe(*c).c_str(),
                 describe(*mine).c_str(), describe(theirs).c_str());
  }
  std::size_t stale = 0;
  for (const auto& [c, difference] : reviewed) {
    if (seen.contains(c)) continue;
    ++stale;
    std::fprintf(stderr, "reviewed difference no longer seen (or not in the corpus): %s (%s)\n",
                 describe(c).c_str(), difference.reason.c_str());
  }
  std::printf("url differential: %zu inputs, %zu differences, %zu unexpected, %zu reviewed entries stale\n",
              corpus.size(), differences, unexpected, stale);
  for (const auto& [reason, count] : by_reason) std::printf("  reviewed (%zu): %s\n", count, reason.c_str());
  return unexpected == 0 && stale == 0 ? 0 : 1;
}
