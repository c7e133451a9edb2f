// Conformance with the web-platform-tests data: URL parsing and serialising, host processing
// (toascii.json, IdnaTestV2.json), UTF-8 percent-encoding, and our own host-processing cases in
// unicode-host-cases.json. Every case passes, and every URL it parses keeps its offsets consistent
// (Url::validate).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "url/url.h"
#include "url_test_access.h"
#include "wpt_data.h"

namespace corvan::url {
namespace {

using nlohmann::json;
using testing::case_key;
using ::testing::IsEmpty;

struct Outcome {
  std::string key;
  std::string mismatch;  // empty when the case passed
};

// Prints the figures of one data file and expects every case to pass.
void expect_conformance(const std::string& data_file, const std::vector<Outcome>& outcomes) {
  std::size_t passed = 0;
  std::vector<std::string> failures;
  for (const auto& outcome : outcomes) {
    if (outcome.mismatch.empty()) {
      ++passed;
    } else {
      failures.push_back(outcome.key + " => " + outcome.mismatch);
    }
  }
  std::printf("%s: %zu/%zu cases passed\n", data_file.c_str(), passed, outcomes.size());
  ::testing::Test::RecordProperty(data_file + " passed",
                                  std::to_string(passed) + "/" + std::to_string(outcomes.size()));
  EXPECT_THAT(failures, IsEmpty());
}

// "field: got X, expected Y" for the first attribute that differs, or "".
std::string first_mismatch(const Url& url, const json& expected) {
  const std::pair<const char*, std::string> actual[] = {
      {"href", std::string(url.href())},
      {"protocol", std::string(url.protocol())},
      {"username", std::string(url.username())},
      {"password", std::string(url.password())},
      {"host", std::string(url.host())},
      {"hostname", std::string(url.hostname())},
      {"port", std::string(url.port_text())},
      {"pathname", std::string(url.pathname())},
      {"search", std::string(url.search())},
      {"hash", std::string(url.hash())},
      {"origin", url.origin()},
  };
  for (const auto& [name, value] : actual) {
    if (!expected.contains(name)) continue;
    const auto want = expected.at(name).get<std::string>();
    if (value != want) return std::string(name) + ": got \"" + value + "\", expected \"" + want + "\"";
  }
  return {};
}

// "offsets: <rule>" when the record's offsets break a rule of Url::validate, or "".
std::string offset_fault(const Url& url) {
  const auto valid = detail::UrlTestAccess::validate(url);
  return valid ? std::string() : "offsets: " + std::string(valid.error());
}

Outcome run_url_case(const json& test) {
  const auto input = test.at("input").get<std::string>();
  const json base = test.value("base", json());
  Outcome outcome{case_key(input, base), {}};
  const auto url = base.is_string() ? parse(input, base.get<std::string>()) : parse(input);
  if (test.value("failure", false)) {
    if (url) outcome.mismatch = "parsed as " + std::string(url->href()) + ", expected failure";
    return outcome;
  }
  if (!url) {
    outcome.mismatch = "failed (" + url.error().message + ")";
    return outcome;
  }
  outcome.mismatch = first_mismatch(*url, test);
  if (outcome.mismatch.empty()) outcome.mismatch = offset_fault(*url);
  return outcome;
}

// A host test: "https://<input>/x" must give the expected host, or fail when it is null.
Outcome run_host_case(const std::string& input, const json& output) {
  Outcome outcome{case_key(input, json()), {}};
  const auto url = parse("https://" + input + "/x");
  if (output.is_null()) {
    if (url) outcome.mismatch = "parsed with host " + std::string(url->host()) + ", expected failure";
    return outcome;
  }
  if (!url) {
    outcome.mismatch = "failed (" + url.error().message + ")";
    return outcome;
  }
  const auto host = output.get<std::string>();
  json expected = {
      {"host", host}, {"hostname", host}, {"pathname", "/x"}, {"href", "https://" + host + "/x"}};
  outcome.mismatch = first_mismatch(*url, expected);
  if (outcome.mismatch.empty()) outcome.mismatch = offset_fault(*url);
  return outcome;
}

// IdnaTestV2 cases that cannot go through a URL unchanged: empty, or holding characters that end or
// reshape the host in a URL ("%" decoding, delimiters, characters the parser strips).
bool changes_url_structure(const std::string& input) {
  if (input.empty()) return true;
  for (const char c : input) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return true;
    switch (c) {
      case '%':
      case '/':
      case '\\':
      case '?':
      case '#':
      case '@':
      case ':':
      case '[':
      case ']':
        return true;
      default:
        break;
    }
  }
  return false;
}

TEST(UrlConformance, UrlTestData) {
  const json data = testing::load_wpt_file("urltestdata.json");
  std::vector<Outcome> outcomes;
  for (const auto& test : data) {
    if (test.is_object()) outcomes.push_back(run_url_case(test));
  }
  ASSERT_GT(outcomes.size(), 800u);
  expect_conformance("urltestdata.json", outcomes);
}

// Serialising is stable: the href of every URL in the data parses to the same URL again.
TEST(UrlConformance, HrefReparsesToItself) {
  const json data = testing::load_wpt_file("urltestdata.json");
  std::size_t checked = 0;
  for (const auto& test : data) {
    if (!test.is_object() || test.value("failure", false)) continue;
    const auto href = test.at("href").get<std::string>();
    const auto url = parse(href);
    ASSERT_TRUE(url.has_value()) << href;
    EXPECT_EQ(url->href(), href);
    EXPECT_EQ(url->pathname(), test.at("pathname").get<std::string>()) << href;
    ++checked;
  }
  EXPECT_GT(checked, 600u);
}

TEST(UrlConformance, ToAscii) {
  const json data = testing::load_wpt_file("toascii.json");
  std::vector<Outcome> outcomes;
  for (const auto& test : data) {
    if (test.is_object())
      outcomes.push_back(run_host_case(test.at("input").get<std::string>(), test.at("output")));
  }
  ASSERT_GT(outcomes.size(), 80u);
  expect_conformance("toascii.json", outcomes);
}

TEST(UrlConformance, IdnaTestV2) {
  const json data = testing::load_wpt_file("IdnaTestV2.json");
  std::vector<Outcome> outcomes;
  for (const auto& test : data) {
    if (!test.is_object()) continue;
    const auto input = test.at("input").get<std::string>();
    if (changes_url_structure(input)) continue;
    outcomes.push_back(run_host_case(input, test.at("output")));
  }
  ASSERT_GT(outcomes.size(), 2000u);
  expect_conformance("IdnaTestV2.json", outcomes);
}

// Our own cases beside the web-platform-tests data (unicode-host-cases.json): URL cases as in
// urltestdata.json, and domain-to-ASCII cases ("strict": true for the strict form) as in toascii.json.
Outcome run_domain_to_ascii_case(const json& test) {
  const auto input = test.at("input").get<std::string>();
  const json& output = test.at("output");
  Outcome outcome{case_key(input, json()) + (test.value("strict", false) ? " (strict)" : ""), {}};
  const auto ascii = domain_to_ascii(input, test.value("strict", false));
  if (output.is_null()) {
    if (ascii) outcome.mismatch = "gave " + *ascii + ", expected failure";
  } else if (!ascii) {
    outcome.mismatch = "failed (" + ascii.error().message + ")";
  } else if (*ascii != output.get<std::string>()) {
    outcome.mismatch = "got " + *ascii + ", expected " + output.get<std::string>();
  }
  return outcome;
}

TEST(UrlConformance, UnicodeHostCases) {
  const json data = testing::load_wpt_file("unicode-host-cases.json");
  std::vector<Outcome> outcomes;
  std::size_t url_cases = 0;
  for (const auto& test : data) {
    if (!test.is_object()) continue;
    if (test.contains("output")) {
      outcomes.push_back(run_domain_to_ascii_case(test));
    } else {
      outcomes.push_back(run_url_case(test));
      ++url_cases;
    }
  }
  ASSERT_GE(url_cases, 9u);
  ASSERT_GE(outcomes.size() - url_cases, 10u);
  expect_conformance("unicode-host-cases.json", outcomes);
}

// The UTF-8 expectations of percent-encoding.json: query and fragment of an https URL.
TEST(UrlConformance, PercentEncodingUtf8) {
  const json data = testing::load_wpt_file("percent-encoding.json");
  std::vector<Outcome> outcomes;
  for (const auto& test : data) {
    if (!test.is_object() || !test.at("output").contains("utf-8")) continue;
    const auto input = test.at("input").get<std::string>();
    const auto encoded = test.at("output").at("utf-8").get<std::string>();
    const auto url = parse("https://doesnotmatter.invalid/?" + input + "#" + input);
    Outcome outcome{case_key(input, json()), {}};
    if (!url) {
      outcome.mismatch = "failed (" + url.error().message + ")";
    } else {
      outcome.mismatch = first_mismatch(*url, json{{"search", "?" + encoded}, {"hash", "#" + encoded}});
    }
    outcomes.push_back(outcome);
  }
  ASSERT_GE(outcomes.size(), 7u);
  expect_conformance("percent-encoding.json", outcomes);
}

}  // namespace
}  // namespace corvan::url
