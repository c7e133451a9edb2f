#include "bridge/scripts.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace corvan::bridge {
namespace {

std::size_t count_occurrences(std::string_view text, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

std::string read_source(const char* name) {
  std::ifstream in(std::string(CORVAN_BRIDGE_SOURCE_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(BridgeScriptTemplate, EmbedsTheSourceFileByteForByte) {
  const std::string source = read_source("bridge.js");
  ASSERT_FALSE(source.empty());
  EXPECT_EQ(bridge_script_template(), source);
}

TEST(BridgeScriptTemplate, HoldsThePlaceholderExactlyOnce) {
  EXPECT_EQ(count_occurrences(bridge_script_template(), host_info_placeholder), 1u);
}

TEST(BridgeScriptTemplate, PlaceholderIsTheValueOfInfo) {
  EXPECT_EQ(count_occurrences(bridge_script_template(), "const info = __CORVAN_HOST_INFO__;"), 1u);
}

TEST(LinkClickScript, EmbedsTheSourceFileByteForByte) {
  const std::string source = read_source("link_click.js");
  ASSERT_FALSE(source.empty());
  EXPECT_EQ(link_click_script(), source);
}

TEST(LinkClickScript, AsksTheLinkOpeningCommandAndCarriesNoPlaceholder) {
  EXPECT_EQ(count_occurrences(link_click_script(), "'plugin:opener|open_url'"), 1u);
  EXPECT_EQ(count_occurrences(link_click_script(), host_info_placeholder), 0u);
}

struct SubstitutionCase {
  const char* name;
  nlohmann::json record;
};

class BridgeScriptSubstitution : public testing::TestWithParam<SubstitutionCase> {};

// The record replaces the placeholder verbatim: everything around it is the template unchanged, and
// the inserted text reads back as the same record.
TEST_P(BridgeScriptSubstitution, InsertsTheRecordVerbatimAndKeepsTheRest) {
  const std::string json = GetParam().record.dump();
  const std::string script = bridge_script(json);

  const std::string_view tmpl = bridge_script_template();
  const std::size_t at = tmpl.find(host_info_placeholder);
  ASSERT_NE(at, std::string_view::npos);
  const std::string_view before = tmpl.substr(0, at);
  const std::string_view after = tmpl.substr(at + host_info_placeholder.size());

  ASSERT_EQ(script.size(), before.size() + json.size() + after.size());
  EXPECT_EQ(std::string_view(script).substr(0, before.size()), before);
  EXPECT_EQ(std::string_view(script).substr(script.size() - after.size()), after);
  const std::string_view inserted = std::string_view(script).substr(before.size(), json.size());
  EXPECT_EQ(inserted, json);
  EXPECT_EQ(nlohmann::json::parse(inserted), GetParam().record);
}

nlohmann::json host_info(std::string origin, std::string start) {
  return {{"appBuild", 10000},
          {"appVersion", "1.0.0"},
          {"bridgeVersion", 1},
          {"origin", std::move(origin)},
          {"start", std::move(start)}};
}

INSTANTIATE_TEST_SUITE_P(
    Records, BridgeScriptSubstitution,
    testing::Values(
        SubstitutionCase{"Plain", host_info("https://corvan.example", "https://corvan.example/home")},
        SubstitutionCase{"QuotesAndBackslashes", host_info("https://a\"b'c\\d", "https://x/\\\"';")},
        SubstitutionCase{"LineAndParagraphSeparators",
                         host_info("https://corvan.example", "https://corvan.example/\u2028\u2029")},
        SubstitutionCase{"ScriptEndTagAndComment", host_info("</script><!--", "*/ //")},
        SubstitutionCase{"ReplacementPatterns", host_info("$&$1$$", "$'$`")},
        SubstitutionCase{"PlaceholderInsideTheRecord",
                         host_info("__CORVAN_HOST_INFO__", "https://corvan.example/__CORVAN_HOST_INFO__")},
        SubstitutionCase{"NonAscii", host_info("https://例え.テスト", "https://例え.テスト/家")}),
    [](const testing::TestParamInfo<SubstitutionCase>& param_info) { return param_info.param.name; });

TEST(BridgeScript, LeavesNoPlaceholderOutsideTheRecord) {
  const std::string script = bridge_script("{}");
  EXPECT_EQ(count_occurrences(script, host_info_placeholder), 0u);
  EXPECT_EQ(count_occurrences(script, "const info = {};"), 1u);
}

TEST(BridgeScript, DoesNotScanTheInsertedTextAgain) {
  // A record that is itself the placeholder text must come out once, not loop or vanish.
  const std::string script = bridge_script(host_info_placeholder);
  EXPECT_EQ(count_occurrences(script, host_info_placeholder), 1u);
  EXPECT_EQ(script, bridge_script_template());
}

}  // namespace
}  // namespace corvan::bridge
