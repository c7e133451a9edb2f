// The settings this test binary was configured with arrive as CORVAN_TEST_WEB_BASE_SETTING and
// CORVAN_TEST_DEFAULT_ORIGIN_SETTING, so the test checks what the build wrote into the library.
#include "config/compiled_settings.h"

#include <gtest/gtest.h>

#include <string_view>

#include "recording_opener.h"

namespace {

constexpr std::string_view kWebBaseSetting = CORVAN_TEST_WEB_BASE_SETTING;
constexpr std::string_view kDefaultOriginSetting = CORVAN_TEST_DEFAULT_ORIGIN_SETTING;

TEST(CompiledSettings, CarryTheConfiguredTexts) {
  EXPECT_EQ(corvan::config::compiled_default_origin_text(), kDefaultOriginSetting);
  // An unset web base means the default origin.
  EXPECT_EQ(corvan::config::compiled_web_base_text(),
            kWebBaseSetting.empty() ? kDefaultOriginSetting : kWebBaseSetting);
}

TEST(CompiledSettings, WebBaseParsesTheCompiledText) {
  const auto base = corvan::config::web_base();
  ASSERT_TRUE(base.has_value()) << base.error().message;
  const auto expected = corvan::url::parse(corvan::config::compiled_web_base_text());
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(base->href(), expected->href());
  // Parsed anew each time, always to the same URL.
  EXPECT_EQ(corvan::config::web_base()->href(), base->href());
}

TEST(CompiledSettings, RulesUseTheCompiledOrigin) {
  corvan::config::testing::RecordingOpener opener;
  const auto rules = corvan::config::compiled_url_rules({.scheme = "corvan-app", .host = ""}, opener);
  ASSERT_TRUE(rules.has_value()) << rules.error().message;
  const auto base = corvan::config::web_base();
  ASSERT_TRUE(base.has_value());
  EXPECT_TRUE(rules->is_app_origin(*base));
  EXPECT_EQ(rules->web_origin().web_base_origin(), corvan::config::origin_of(*base));

  const auto start = corvan::url::parse(rules->web_origin().start_url());
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(start->pathname(), "/home");
  EXPECT_TRUE(rules->allow_navigation(*start));
  EXPECT_TRUE(opener.opened().empty());
}

}  // namespace
