#include "config/web_origin.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using corvan::config::WebOrigin;

constexpr std::string_view kDefaultOrigin = "https://corvan.example";

corvan::url::Url parse(std::string_view text) {
  auto parsed = corvan::url::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed ? *parsed : corvan::url::Url{};
}

WebOrigin make_origin(std::string_view web_base, std::string_view default_origin = kDefaultOrigin) {
  auto origin = WebOrigin::create(web_base, default_origin);
  EXPECT_TRUE(origin.has_value()) << web_base << ": " << (origin ? "" : origin.error().message);
  return std::move(origin).value();
}

struct OriginOfCase {
  std::string_view url;
  std::string_view origin;
};

class OriginOfTest : public testing::TestWithParam<OriginOfCase> {};

TEST_P(OriginOfTest, SerialisesTheOrigin) {
  EXPECT_EQ(corvan::config::origin_of(parse(GetParam().url)), GetParam().origin);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, OriginOfTest,
    testing::Values(OriginOfCase{"https://corvan.example", "https://corvan.example"},
                    OriginOfCase{"HTTPS://Corvan.Example:443/home?x#y", "https://corvan.example"},
                    OriginOfCase{"https://corvan.example:8443/a", "https://corvan.example:8443"},
                    OriginOfCase{"http://127.0.0.1:8080/app/", "http://127.0.0.1:8080"},
                    OriginOfCase{"http://[::1]:81/", "http://[::1]:81"},
                    OriginOfCase{"blob:https://corvan.example/0f3a", "https://corvan.example"},
                    OriginOfCase{"data:text/plain,hi", "null"}, OriginOfCase{"about:blank", "null"},
                    OriginOfCase{"file:///etc/hosts", "null"},
                    OriginOfCase{"corvan-app://localhost/x", "null"}));

TEST(WebOrigin, DefaultBaseOriginHasNoTrailingSlash) {
  const WebOrigin origin = make_origin(kDefaultOrigin);
  EXPECT_EQ(origin.web_base_origin(), "https://corvan.example");
  EXPECT_EQ(origin.web_base().href(), "https://corvan.example/");
  EXPECT_EQ(origin.default_origin(), "https://corvan.example");
  EXPECT_EQ(origin.default_host(), "corvan.example");
}

struct StartUrlCase {
  std::string_view web_base;
  std::string_view start_url;
};

class StartUrlTest : public testing::TestWithParam<StartUrlCase> {};

TEST_P(StartUrlTest, ResolvesHomeAgainstTheBase) {
  EXPECT_EQ(make_origin(GetParam().web_base).start_url(), GetParam().start_url);
}

INSTANTIATE_TEST_SUITE_P(
    Bases, StartUrlTest,
    testing::Values(StartUrlCase{"https://corvan.example", "https://corvan.example/home"},
                    StartUrlCase{"http://127.0.0.1:8080", "http://127.0.0.1:8080/home"},
                    StartUrlCase{"https://app.example:8443/sub/page.html?q=1#frag",
                                 "https://app.example:8443/home"},
                    StartUrlCase{"https://user:pw@app.example/x", "https://user:pw@app.example/home"},
                    StartUrlCase{"corvan-web://host/x", "corvan-web://host/home"},
                    // A URL with an opaque path cannot serve as a base: the default origin stands in.
                    StartUrlCase{"mailto:team@corvan.example", "https://corvan.example"},
                    StartUrlCase{"data:text/html,app", "https://corvan.example"}));

TEST(WebOrigin, StartUrlFallbackIsTheSerialisedDefaultOrigin) {
  EXPECT_EQ(make_origin("mailto:x@y.example", "HTTPS://Corvan.Example/").start_url(),
            "https://corvan.example");
}

struct BadBaseCase {
  std::string_view text;
};

class BadWebBaseTest : public testing::TestWithParam<BadBaseCase> {};

TEST_P(BadWebBaseTest, FailsWithTheFatalMessage) {
  constexpr std::string_view prefix = "CORVAN_WEB_BASE must be an absolute URL: ";
  const auto origin = WebOrigin::create(GetParam().text, kDefaultOrigin);
  ASSERT_FALSE(origin.has_value()) << GetParam().text;
  const std::string& message = origin.error().message;
  ASSERT_TRUE(message.starts_with(prefix)) << message;
  EXPECT_GT(message.size(), prefix.size()) << "the parser's error must follow";

  const auto parsed = corvan::config::parse_web_base(GetParam().text);
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().message, message);
}

INSTANTIATE_TEST_SUITE_P(Texts, BadWebBaseTest,
                         testing::Values(BadBaseCase{""}, BadBaseCase{"corvan.example"}, BadBaseCase{"/home"},
                                         BadBaseCase{"//corvan.example/"}, BadBaseCase{"https://"},
                                         BadBaseCase{"https://exa mple.com/"}, BadBaseCase{"http://[::1/"},
                                         BadBaseCase{"https://corvan.example:99999/"}));

TEST(WebOrigin, RefusesAnUnusableDefaultOrigin) {
  for (const std::string_view bad : {"", "corvan.example", "mailto:x@corvan.example", "file:///srv",
                                     "wss://corvan.example", "corvan-web://corvan.example"}) {
    const auto origin = WebOrigin::create(kDefaultOrigin, bad);
    ASSERT_FALSE(origin.has_value()) << bad;
    EXPECT_TRUE(origin.error().message.starts_with("CORVAN_DEFAULT_ORIGIN must be"))
        << origin.error().message;
  }
}

struct AppOriginCase {
  std::string_view url;
  bool with_default_base;   // web base https://corvan.example
  bool with_loopback_base;  // web base http://127.0.0.1:8080
};

class IsAppOriginTest : public testing::TestWithParam<AppOriginCase> {};

TEST_P(IsAppOriginTest, MatchesOriginOrWwwAlias) {
  const auto url = parse(GetParam().url);
  EXPECT_EQ(make_origin(kDefaultOrigin).is_app_origin(url), GetParam().with_default_base) << GetParam().url;
  EXPECT_EQ(make_origin("http://127.0.0.1:8080").is_app_origin(url), GetParam().with_loopback_base)
      << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(ExactOrigin, IsAppOriginTest,
                         testing::Values(AppOriginCase{"https://corvan.example/home", true, false},
                                         AppOriginCase{"https://corvan.example/", true, false},
                                         AppOriginCase{"https://CORVAN.EXAMPLE:443/x?y#z", true, false},
                                         AppOriginCase{"https://user:pw@corvan.example/x", true, false},
                                         AppOriginCase{"http://corvan.example/home", false, false},
                                         AppOriginCase{"https://corvan.example:8443/home", false, false},
                                         AppOriginCase{"wss://corvan.example/socket", false, false},
                                         AppOriginCase{"https://corvan.example.evil/", false, false},
                                         AppOriginCase{"https://evil.example/corvan.example", false, false},
                                         AppOriginCase{"http://127.0.0.1:8080/home", false, true},
                                         AppOriginCase{"http://127.0.0.1:8080", false, true},
                                         AppOriginCase{"http://127.0.0.1/home", false, false},
                                         AppOriginCase{"https://127.0.0.1:8080/home", false, false},
                                         AppOriginCase{"http://localhost:8080/home", false, false},
                                         AppOriginCase{"http://0x7f.0.0.1:8080/home", false,
                                                       true}));  // same host once parsed

INSTANTIATE_TEST_SUITE_P(WwwAlias, IsAppOriginTest,
                         testing::Values(AppOriginCase{"https://www.corvan.example/home", true, false},
                                         AppOriginCase{"https://WWW.corvan.example/", true, false},
                                         AppOriginCase{"https://www.corvan.example:8443/home", true,
                                                       false},  // port not looked at
                                         AppOriginCase{"http://www.corvan.example/home", false, false},
                                         AppOriginCase{"wss://www.corvan.example/", false, false},
                                         AppOriginCase{"https://www.www.corvan.example/", false, false},
                                         AppOriginCase{"https://wwwcorvan.example/", false, false},
                                         AppOriginCase{"https://www2.corvan.example/", false, false},
                                         AppOriginCase{"https://app.corvan.example/", false, false}));

// Blob URLs carry their creator's origin; every other scheme here has an opaque origin, which never
// counts as the application's.
INSTANTIATE_TEST_SUITE_P(OtherSchemes, IsAppOriginTest,
                         testing::Values(AppOriginCase{"blob:https://corvan.example/5a1e", true, false},
                                         AppOriginCase{"blob:http://127.0.0.1:8080/5a1e", false, true},
                                         AppOriginCase{"blob:https://www.corvan.example/5a1e", false, false},
                                         AppOriginCase{"blob:https://evil.example/5a1e", false, false},
                                         AppOriginCase{"data:text/html,<b>x</b>", false, false},
                                         AppOriginCase{"about:blank", false, false},
                                         AppOriginCase{"javascript:alert(1)", false, false},
                                         AppOriginCase{"file:///home/user/x.html", false, false},
                                         AppOriginCase{"corvan://auth/callback?code=1", false, false}));

TEST(WebOrigin, WwwAliasOnlyWhileTheBaseIsOnTheDefaultHost) {
  const auto www = parse("https://www.corvan.example/home");
  // Another path or port on the default host keeps the alias: the rule compares hosts only.
  EXPECT_TRUE(make_origin("https://corvan.example/app/").is_app_origin(www));
  EXPECT_TRUE(make_origin("https://corvan.example:8443").is_app_origin(www));
  EXPECT_FALSE(make_origin("https://app.example").is_app_origin(www));
  EXPECT_FALSE(
      make_origin("https://www.corvan.example").is_app_origin(parse("https://www.www.corvan.example/")));
  // With another default origin the alias follows it.
  const WebOrigin other = make_origin("https://shop.example", "https://shop.example");
  EXPECT_TRUE(other.is_app_origin(parse("https://www.shop.example/")));
  EXPECT_FALSE(other.is_app_origin(www));
}

TEST(WebOrigin, OpaqueWebBaseMatchesNothing) {
  // Both serialise as "null", but opaque origins are never the same origin as each other.
  for (const std::string_view base : {"corvan-web:app", "data:text/html,app"}) {
    const WebOrigin origin = make_origin(base);
    EXPECT_EQ(origin.web_base_origin(), "null");
    for (const std::string_view url : {"corvan-web:app", "data:text/html,app", "javascript:alert(1)",
                                       "about:blank", "blob:corvan-web:app", "blob:about:blank"}) {
      EXPECT_FALSE(origin.is_app_origin(parse(url))) << base << " / " << url;
    }
  }
}

}  // namespace
