#include "deep_link/deep_links.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace corvan::deep_link {
namespace {

const std::vector<std::string> corvan_only = {"corvan"};

std::vector<std::string> hrefs(const std::vector<url::Url>& urls) {
  std::vector<std::string> texts;
  for (const auto& url : urls) texts.emplace_back(url.href());
  return texts;
}

struct SchemesCase {
  const char* name;
  nlohmann::json settings;
  std::vector<std::string> expected;
};

class RegisteredSchemes : public ::testing::TestWithParam<SchemesCase> {};

TEST_P(RegisteredSchemes, ReadsTheDesktopSchemeList) {
  EXPECT_EQ(registered_schemes(GetParam().settings), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegisteredSchemes,
    ::testing::Values(
        SchemesCase{"manifest_form", {{"desktop", {{"schemes", {"corvan"}}}}}, {"corvan"}},
        SchemesCase{"several_in_order",
                    {{"desktop", {{"schemes", {"corvan", "corvan-dev"}}}}},
                    {"corvan", "corvan-dev"}},
        SchemesCase{"lower_cased", {{"desktop", {{"schemes", {"Corvan"}}}}}, {"corvan"}},
        SchemesCase{"non_strings_skipped", {{"desktop", {{"schemes", {1, "corvan", nullptr}}}}}, {"corvan"}},
        SchemesCase{"no_desktop", {{"mobile", {{"schemes", {"corvan"}}}}}, {}},
        SchemesCase{"schemes_not_a_list", {{"desktop", {{"schemes", "corvan"}}}}, {}},
        SchemesCase{"not_an_object", nlohmann::json::array(), {}}),
    [](const auto& test_param) { return std::string(test_param.param.name); });

struct ArgsCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> expected_current;  // hrefs; empty: not a deep link
};

class DeepLinkFromArgs : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(DeepLinkFromArgs, TakesOnlyASoleUrlOfARegisteredScheme) {
  const ArgsCase& c = GetParam();
  DeepLinks links(corvan_only);
  std::vector<std::string> payloads;
  links.listen([&](std::string_view payload) { payloads.emplace_back(payload); });
  links.deep_link_from_args(c.args);
  EXPECT_EQ(hrefs(links.current_urls()), c.expected_current);
  EXPECT_EQ(payloads.size(), c.expected_current.empty() ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeepLinkFromArgs,
    ::testing::Values(
        ArgsCase{"sign_in_callback",
                 {"/opt/corvan", "corvan://auth/callback?code=a&state=b"},
                 {"corvan://auth/callback?code=a&state=b"}},
        ArgsCase{"scheme_in_capitals", {"corvan", "CORVAN://auth/callback"}, {"corvan://auth/callback"}},
        ArgsCase{"opaque_url_of_the_scheme", {"corvan", "corvan:x"}, {"corvan:x"}},
        ArgsCase{
            "url_cleaned_by_parsing", {"corvan", "  corvan://auth/call\tback  "}, {"corvan://auth/callback"}},
        ArgsCase{"program_only", {"corvan"}, {}}, ArgsCase{"empty_list", {}, {}},
        ArgsCase{"second_argument", {"corvan", "corvan://auth/callback", "--flag"}, {}},
        ArgsCase{"url_first_of_two", {"corvan://auth/callback", "corvan://auth/callback", "x"}, {}},
        ArgsCase{"other_scheme", {"corvan", "https://corvan.example/auth/callback"}, {}},
        ArgsCase{"scheme_prefix_only", {"corvan", "corvanx://auth/callback"}, {}},
        ArgsCase{"relative_reference", {"corvan", "auth/callback"}, {}},
        ArgsCase{"not_a_url", {"corvan", "corvan"}, {}}, ArgsCase{"empty_argument", {"corvan", ""}, {}}),
    [](const auto& test_param) { return std::string(test_param.param.name); });

TEST(DeepLinks, EachDeepLinkReplacesTheCurrentList) {
  DeepLinks links(corvan_only);
  links.deep_link_from_args(std::vector<std::string>{"corvan", "corvan://a"});
  links.deep_link_from_args(std::vector<std::string>{"corvan", "corvan://b"});
  EXPECT_EQ(hrefs(links.current_urls()), std::vector<std::string>{"corvan://b"});
  links.deep_link_from_args(std::vector<std::string>{"corvan", "https://not-ours"});
  EXPECT_EQ(hrefs(links.current_urls()), std::vector<std::string>{"corvan://b"});
}

TEST(DeepLinks, AnnouncesAJsonArrayOfUrlTexts) {
  DeepLinks links(corvan_only);
  std::vector<std::string> payloads;
  links.listen([&](std::string_view payload) { payloads.emplace_back(payload); });
  links.deep_link_from_args(std::vector<std::string>{"corvan", "corvan://auth/callback?code=a&state=\"b\""});
  ASSERT_EQ(payloads.size(), 1u);
  EXPECT_EQ(payloads[0], R"(["corvan://auth/callback?code=a&state=%22b%22"])");
}

TEST(DeepLinks, AnnouncementBeforeAnyListenerReachesNoOne) {
  DeepLinks links(corvan_only);
  links.deep_link_from_args(std::vector<std::string>{"corvan", "corvan://early"});
  std::vector<std::string> payloads;
  links.listen([&](std::string_view payload) { payloads.emplace_back(payload); });
  EXPECT_TRUE(payloads.empty());
  EXPECT_EQ(hrefs(links.current_urls()), std::vector<std::string>{"corvan://early"});
}

struct PayloadCase {
  const char* name;
  std::string payload;
  std::optional<std::vector<std::string>> expected;
};

class AnnouncementPayload : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(AnnouncementPayload, IsAnArrayOfUrlsOrNothing) {
  const auto urls = urls_from_announcement(GetParam().payload);
  ASSERT_EQ(urls.has_value(), GetParam().expected.has_value());
  if (urls) {
    EXPECT_EQ(hrefs(*urls), *GetParam().expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnnouncementPayload,
    ::testing::Values(PayloadCase{"one", R"(["corvan://a"])", std::vector<std::string>{"corvan://a"}},
                      PayloadCase{"two_in_order", R"(["corvan://b","corvan://a"])",
                                  std::vector<std::string>{"corvan://b", "corvan://a"}},
                      PayloadCase{"empty_array", "[]", std::vector<std::string>{}},
                      PayloadCase{"not_json", "corvan://a", std::nullopt},
                      PayloadCase{"object", R"({"url":"corvan://a"})", std::nullopt},
                      PayloadCase{"a_number_inside", R"(["corvan://a",1])", std::nullopt},
                      PayloadCase{"a_relative_reference_inside", R"(["corvan://a","b"])", std::nullopt},
                      PayloadCase{"trailing_text", R"(["corvan://a"] x)", std::nullopt}),
    [](const auto& test_param) { return std::string(test_param.param.name); });

TEST(AnnouncementPayload, RoundTrips) {
  std::vector<url::Url> urls;
  for (const char* text : {"corvan://auth/callback?code=x&state=y", "corvan:opaque", "https://a.example/é"}) {
    urls.push_back(*url::parse(text));
  }
  const auto back = urls_from_announcement(announcement_payload(urls));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, urls);
}

// The setup step: what reaches the delivery, and when the registration runs.
class DeepLinkSetup : public ::testing::Test {
 protected:
  void set_up() {
    set_up_deep_links(
        links_, [this](const url::Url& url) { events_.push_back("deliver " + std::string(url.href())); },
        [this] { events_.emplace_back("register"); });
  }
  DeepLinks links_{corvan_only};
  std::vector<std::string> events_;
};

TEST_F(DeepLinkSetup, UrlOfThisStartIsDeliveredOnceBeforeTheRegistration) {
  links_.deep_link_from_args(std::vector<std::string>{"corvan", "corvan://cold"});
  set_up();
  EXPECT_EQ(events_, (std::vector<std::string>{"deliver corvan://cold", "register"}));
}

TEST_F(DeepLinkSetup, WithoutAUrlOnlyTheRegistrationRuns) {
  links_.deep_link_from_args(std::vector<std::string>{"corvan"});
  set_up();
  EXPECT_EQ(events_, std::vector<std::string>{"register"});
}

TEST_F(DeepLinkSetup, LaterDeepLinksAreDeliveredByTheListenerOnceEach) {
  links_.deep_link_from_args(std::vector<std::string>{"corvan", "corvan://cold"});
  set_up();
  events_.clear();
  links_.deep_link_from_args(std::vector<std::string>{"corvan", "corvan://second"});
  links_.deep_link_from_args(std::vector<std::string>{"corvan", "https://not-ours"});
  links_.deep_link_from_args(std::vector<std::string>{"corvan", "corvan://third"});
  EXPECT_EQ(events_, (std::vector<std::string>{"deliver corvan://second", "deliver corvan://third"}));
}

TEST(DeepLinkThreads, CurrentListReadWhileDeepLinksArrive) {
  DeepLinks links(corvan_only);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      const auto urls = links.current_urls();
      ASSERT_LE(urls.size(), 1u);
      if (!urls.empty()) {
        ASSERT_EQ(urls[0].scheme(), "corvan");
      }
    }
  });
  for (int index = 0; index < 2000; ++index) {
    links.deep_link_from_args(std::vector<std::string>{"corvan", "corvan://link/" + std::to_string(index)});
  }
  done = true;
  reader.join();
  EXPECT_EQ(hrefs(links.current_urls()), std::vector<std::string>{"corvan://link/1999"});
}

}  // namespace
}  // namespace corvan::deep_link
