#include "config/url_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recording_opener.h"

namespace {

using corvan::config::UrlRules;
using corvan::config::WebOrigin;
using corvan::config::testing::RecordingOpener;
using corvan::host::LocalContentOrigin;

constexpr std::string_view kDefaultOrigin = "https://corvan.example";

// The two ways a host serves the built-in pages: its own scheme (WebKitGTK) or a reserved host name
// under ".localhost" (WebView2).
const LocalContentOrigin kCustomScheme{.scheme = "corvan-app", .host = ""};
const LocalContentOrigin kReservedHost{.scheme = "", .host = "corvan.localhost"};

corvan::url::Url parse(std::string_view text) {
  auto parsed = corvan::url::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed ? *parsed : corvan::url::Url{};
}

WebOrigin make_origin(std::string_view web_base) {
  auto origin = WebOrigin::create(web_base, kDefaultOrigin);
  EXPECT_TRUE(origin.has_value()) << web_base;
  return std::move(origin).value();
}

// What the window does with a URL: load it, or refuse it and hand the given text (or nothing) to the
// system.
struct NavigationCase {
  std::string_view url;
  bool allowed;
  std::optional<std::string_view> opened;  // the text the system opener receives, if any
};

constexpr NavigationCase load(std::string_view url) {
  return {url, true, std::nullopt};
}
constexpr NavigationCase refuse_and_open(std::string_view url, std::string_view opened) {
  return {url, false, opened};
}
constexpr NavigationCase refuse_and_open(std::string_view url) {
  return {url, false, url};
}
constexpr NavigationCase refuse_silently(std::string_view url) {
  return {url, false, std::nullopt};
}

void expect_navigation(const UrlRules& rules, const RecordingOpener& opener, const NavigationCase& c) {
  const auto before = opener.opened().size();
  // The bare verdict agrees with the policy and offers nothing to the system.
  EXPECT_EQ(rules.permits_navigation(parse(c.url)), c.allowed) << c.url;
  EXPECT_EQ(opener.opened().size(), before) << c.url;
  EXPECT_EQ(rules.allow_navigation(parse(c.url)), c.allowed) << c.url;
  const auto opened = opener.opened();
  std::vector<std::string> now(opened.begin() + static_cast<std::ptrdiff_t>(before), opened.end());
  if (c.opened) {
    EXPECT_EQ(now, std::vector<std::string>{std::string(*c.opened)}) << c.url;
  } else {
    EXPECT_TRUE(now.empty()) << c.url << " opened " << (now.empty() ? "" : now.front());
  }
}

// Cases that hold for the default web base whichever way the host serves its built-in pages.
const std::vector<NavigationCase> kDefaultBaseCases = {
    // Application pages load in the window, whatever their query.
    load("https://corvan.example/home"),
    load("https://corvan.example/app/settings?tab=profile"),
    load("https://corvan.example/app/settings#section"),
    load("HTTPS://CORVAN.EXAMPLE:443/home"),
    // Site-only paths go to the system browser, with their full text.
    refuse_and_open("https://corvan.example/"),
    refuse_and_open("https://corvan.example", "https://corvan.example/"),
    refuse_and_open("https://corvan.example/?ref=app"),
    refuse_and_open("https://corvan.example/terms"),
    refuse_and_open("https://corvan.example/terms?lang=zh"),
    refuse_and_open("https://corvan.example/privacy"),
    refuse_and_open("https://corvan.example/landing.html"),
    refuse_and_open("https://corvan.example/terms.html#top"),
    refuse_and_open("https://corvan.example/privacy.html"),
    refuse_and_open("https://corvan.example/downloads/setup.exe"),
    refuse_and_open("https://corvan.example/downloads/"),
    refuse_and_open("https://corvan.example/downloads/windows/latest.json"),
    refuse_and_open("https://corvan.example/app/../terms", "https://corvan.example/terms"),
    // Exact paths and one prefix ending in a slash; paths stay encoded and case-sensitive.
    load("https://corvan.example/terms/"),
    load("https://corvan.example/downloads"),
    load("https://corvan.example/downloadsx/a"),
    load("https://corvan.example/Terms"),
    load("https://corvan.example/%74erms"),
    load("https://corvan.example/terms.htm"),
    load("https://corvan.example/app/downloads/x"),
    // The www alias: https only, any port, same exclusions.
    load("https://www.corvan.example/home"),
    load("https://www.corvan.example:8443/home"),
    refuse_and_open("https://www.corvan.example/"),
    refuse_and_open("https://www.corvan.example/downloads/setup.exe"),
    refuse_and_open("http://www.corvan.example/home"),
    // Other origins never load in the window.
    refuse_and_open("http://corvan.example/home"),
    refuse_and_open("https://corvan.example:8443/home"),
    refuse_and_open("https://evil.example/home"),
    refuse_and_open("https://corvan.example.evil/home"),
    refuse_and_open("https://app.corvan.example/home"),
    refuse_and_open("http://127.0.0.1:8080/home"),
    // Loadable from anywhere.
    load("about:blank"),
    load("about:srcdoc"),
    load("data:text/html,<p>hi</p>"),
    load("blob:https://corvan.example/8d2f"),
    load("blob:https://evil.example/8d2f"),
    // Refused, and only the external schemes reach the system.
    refuse_and_open("mailto:support@corvan.example?subject=Hi"),
    refuse_and_open("tel:+861012345678"),
    refuse_silently("javascript:alert(1)"),
    refuse_silently("file:///C:/Windows/System32/calc.exe"),
    refuse_silently("ftp://corvan.example/pub/"),
    refuse_silently("wss://corvan.example/socket"),
    refuse_silently("corvan://auth/callback?code=a&state=b"),
    refuse_silently("ms-settings:privacy"),
};

struct LocalOriginScenario {
  std::string_view name;
  LocalContentOrigin local;
  std::vector<NavigationCase> cases;  // what this way of serving adds
};

const std::vector<LocalOriginScenario> kLocalOriginScenarios = {
    {"CustomScheme",
     kCustomScheme,
     {
         load("corvan-app://localhost/index.html"),
         load("corvan-app://localhost/launcher.css?v=1"),
         load("corvan-app:index.html"),
         refuse_and_open("https://corvan.localhost/index.html"),
         refuse_silently("corvan-app2://localhost/index.html"),
         // No reserved host here: URLs without a host must not count as local content.
         refuse_silently("file:///index.html"),
     }},
    {"ReservedHost",
     kReservedHost,
     {
         load("https://corvan.localhost/index.html"),
         load("http://corvan.localhost/index.html"),
         load("https://CORVAN.localhost/launcher.js"),
         refuse_and_open("https://x.corvan.localhost/index.html"),
         refuse_and_open("https://corvan.localhost.evil/index.html"),
         refuse_silently("corvan-app://localhost/index.html"),
         refuse_silently("file:///index.html"),
     }},
};

class DefaultBaseNavigationTest : public ::testing::TestWithParam<LocalOriginScenario> {};

TEST_P(DefaultBaseNavigationTest, DecidesEveryCase) {
  RecordingOpener opener;
  const UrlRules rules(make_origin(kDefaultOrigin), GetParam().local, opener);
  for (const auto& c : kDefaultBaseCases) expect_navigation(rules, opener, c);
  for (const auto& c : GetParam().cases) expect_navigation(rules, opener, c);
}

std::string scenario_name(const ::testing::TestParamInfo<LocalOriginScenario>& info) {
  return std::string(info.param.name);
}

INSTANTIATE_TEST_SUITE_P(LocalOrigins, DefaultBaseNavigationTest, ::testing::ValuesIn(kLocalOriginScenarios),
                         scenario_name);

// With another web base only its exact origin counts; the www alias is gone.
const std::vector<NavigationCase> kLoopbackBaseCases = {
    load("http://127.0.0.1:8080/home"),
    load("http://127.0.0.1:8080/app/settings?x=1"),
    load("http://127.0.0.1:8080/terms/"),
    refuse_and_open("http://127.0.0.1:8080/"),
    refuse_and_open("http://127.0.0.1:8080/privacy.html"),
    refuse_and_open("http://127.0.0.1:8080/downloads/setup.exe"),
    refuse_and_open("http://127.0.0.1/home"),
    refuse_and_open("https://127.0.0.1:8080/home"),
    refuse_and_open("http://localhost:8080/home"),
    refuse_and_open("https://corvan.example/home"),
    refuse_and_open("https://www.corvan.example/home"),
    load("about:blank"),
    load("data:,x"),
    refuse_silently("javascript:void(0)"),
    refuse_and_open("mailto:a@b.example"),
};

class LoopbackBaseNavigationTest : public ::testing::TestWithParam<LocalOriginScenario> {};

TEST_P(LoopbackBaseNavigationTest, OnlyTheExactOriginCounts) {
  RecordingOpener opener;
  const UrlRules rules(make_origin("http://127.0.0.1:8080"), GetParam().local, opener);
  for (const auto& c : kLoopbackBaseCases) expect_navigation(rules, opener, c);
  for (const auto& c : GetParam().cases) expect_navigation(rules, opener, c);
}

INSTANTIATE_TEST_SUITE_P(LocalOrigins, LoopbackBaseNavigationTest, ::testing::ValuesIn(kLocalOriginScenarios),
                         scenario_name);

TEST(UrlRules, BaseWithPathKeepsWholeOrigin) {
  // The web base's path plays no part: the whole origin is the application's.
  RecordingOpener opener;
  const UrlRules rules(make_origin("https://corvan.example/app/start?x=1"), kCustomScheme, opener);
  for (const auto& c :
       {load("https://corvan.example/home"), load("https://corvan.example/other"),
        refuse_and_open("https://corvan.example/terms"), load("https://www.corvan.example/home")}) {
    expect_navigation(rules, opener, c);
  }
}

TEST(UrlRules, OpaqueWebBaseLetsNoOpaqueUrlIn) {
  RecordingOpener opener;
  const UrlRules rules(make_origin("corvan-web:app"), kReservedHost, opener);
  for (const auto& c : {refuse_silently("corvan-web:app"), refuse_silently("javascript:alert(1)"),
                        refuse_silently("file:///etc/passwd"), load("about:blank"),
                        refuse_and_open("https://corvan.example/home")}) {
    expect_navigation(rules, opener, c);
  }
}

TEST(UrlRules, LocalContentOriginIsComparedInLowerCase) {
  RecordingOpener opener;
  const UrlRules rules(make_origin(kDefaultOrigin), LocalContentOrigin{.scheme = "Corvan-App", .host = ""},
                       opener);
  expect_navigation(rules, opener, load("corvan-app://localhost/index.html"));
}

struct ExternalCase {
  std::string_view url;
  std::optional<std::string_view> opened;
};

class OpenExternalTest : public ::testing::TestWithParam<ExternalCase> {};

TEST_P(OpenExternalTest, HandsOnlyExternalSchemesToTheSystem) {
  RecordingOpener opener;
  const UrlRules rules(make_origin(kDefaultOrigin), kCustomScheme, opener);
  rules.open_external(parse(GetParam().url));
  RecordingOpener free_opener;
  corvan::config::open_external(parse(GetParam().url), free_opener);
  const std::vector<std::string> expected = GetParam().opened
                                                ? std::vector<std::string>{std::string(*GetParam().opened)}
                                                : std::vector<std::string>{};
  EXPECT_EQ(opener.opened(), expected) << GetParam().url;
  EXPECT_EQ(free_opener.opened(), expected) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, OpenExternalTest,
    ::testing::Values(
        // The full serialised text, application pages included (open_external does not judge origins).
        ExternalCase{"https://corvan.example/home?q=1#f", "https://corvan.example/home?q=1#f"},
        ExternalCase{"HTTP://Example.COM", "http://example.com/"},
        ExternalCase{"https://example.com/a b", "https://example.com/a%20b"},
        ExternalCase{"mailto:a@b.example", "mailto:a@b.example"}, ExternalCase{"tel:+1-555", "tel:+1-555"},
        ExternalCase{"MAILTO:A@B.example", "mailto:A@B.example"},
        ExternalCase{"javascript:alert(1)", std::nullopt}, ExternalCase{"file:///etc/passwd", std::nullopt},
        ExternalCase{"data:text/html,x", std::nullopt}, ExternalCase{"about:blank", std::nullopt},
        ExternalCase{"ftp://example.com/", std::nullopt}, ExternalCase{"ws://example.com/", std::nullopt},
        ExternalCase{"corvan://auth/callback", std::nullopt}, ExternalCase{"https+evil://x/", std::nullopt},
        ExternalCase{"smb://server/share", std::nullopt}, ExternalCase{"ms-msdt:/id", std::nullopt}));

TEST(SchemeLists, AreExact) {
  using corvan::config::is_always_loadable_scheme;
  using corvan::config::is_external_scheme;
  for (const std::string_view s : {"about", "blob", "data"}) EXPECT_TRUE(is_always_loadable_scheme(s)) << s;
  for (const std::string_view s : {"http", "https", "mailto", "tel"}) EXPECT_TRUE(is_external_scheme(s)) << s;
  for (const std::string_view s : {"", "abou", "blobs", "javascript", "file", "HTTPS", "tel:", "http "}) {
    EXPECT_FALSE(is_always_loadable_scheme(s)) << s;
    EXPECT_FALSE(is_external_scheme(s)) << s;
  }
}

TEST(SiteOnlyPaths, ExactPathsAndOnePrefix) {
  using corvan::config::is_site_only_path;
  for (const std::string_view p : {"/", "/terms", "/privacy", "/landing.html", "/terms.html", "/privacy.html",
                                   "/downloads/", "/downloads/a/b.zip"}) {
    EXPECT_TRUE(is_site_only_path(p)) << p;
  }
  for (const std::string_view p :
       {"", "//", "/terms/", "/Terms", "/downloads", "/downloads%2F", "/home", "/privacy.htm", "/x/terms"}) {
    EXPECT_FALSE(is_site_only_path(p)) << p;
  }
}

}  // namespace
