#include "manifest/access.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manifest/build_values.h"

namespace corvan::manifest {
namespace {

// The build's default origin, split so URLs of other ports, schemes and hosts can be made from it.
struct OriginParts {
  std::string scheme;
  std::string host;
};

OriginParts default_origin_parts() {
  const std::string origin(build_values::default_origin);
  const std::size_t separator = origin.find("://");
  return {origin.substr(0, separator), origin.substr(separator + 3)};
}

url::Url parsed(const std::string& text) {
  auto result = url::parse(text);
  EXPECT_TRUE(result) << text;
  return result.value_or(url::Url{});
}

PageOrigin remote(const std::string& text) {
  return RemotePage{parsed(text)};
}

class RepositoryAccessTable : public testing::Test {
 protected:
  void SetUp() override {
    auto built = AccessTable::build();
    ASSERT_TRUE(built) << built.error().message;
    table_ = std::move(*built);
  }
  bool allowed(std::string_view command, std::string_view window, const PageOrigin& origin) const {
    return table_.resolve_access(command, window, "main", origin) != nullptr;
  }

  AccessTable table_;
  const OriginParts origin_ = default_origin_parts();
};

TEST_F(RepositoryAccessTable, GrantsOnlyHostMessage) {
  EXPECT_EQ(table_.granted_commands(), std::vector<std::string_view>{"host_message"});
  EXPECT_EQ(table_.grants("host_message").size(), 3u);
  EXPECT_TRUE(table_.denials("host_message").empty());
}

TEST_F(RepositoryAccessTable, LauncherPageInTheMainWindowMayCall) {
  const CommandGrant* grant = table_.resolve_access("host_message", "main", "main", LocalPage{});
  ASSERT_NE(grant, nullptr);
  EXPECT_EQ(grant->context, GrantContext::local);
}

TEST_F(RepositoryAccessTable, WebOriginPagesAtAnyPathQueryOrFragmentMayCall) {
  const std::string base = origin_.scheme + "://" + origin_.host;
  for (const std::string suffix :
       {"", "/", "/home", "/app/settings?tab=2", "/home#section", "/a/b/c?x=1#y", "/downloads/setup.exe"}) {
    SCOPED_TRACE(base + suffix);
    const CommandGrant* grant = table_.resolve_access("host_message", "main", "main", remote(base + suffix));
    ASSERT_NE(grant, nullptr);
    EXPECT_EQ(grant->url_pattern_text, base + "/*");
  }
}

TEST_F(RepositoryAccessTable, WwwHostMayCallThroughItsOwnGrant) {
  const std::string www = origin_.scheme + "://www." + origin_.host;
  const CommandGrant* grant =
      table_.resolve_access("host_message", "main", "main", remote(www + "/home?q#f"));
  ASSERT_NE(grant, nullptr);
  EXPECT_EQ(grant->url_pattern_text, www + "/*");
}

TEST_F(RepositoryAccessTable, OtherSchemesPortsHostsAndOriginsAreRefused) {
  const std::string& host = origin_.host;
  for (const std::string& url : {
           "http://" + host + "/home",
           "https://" + host + ":8443/home",
           "https://" + host + ":444/",
           "https://api." + host + "/home",
           "https://www.www." + host + "/home",
           "https://" + host + ".evil.test/home",
           "https://evil.test/?https://" + host + "/",
           std::string("https://login.provider.test/authorize"),
           "file:///C:/" + host + "/index.html",
       }) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(allowed("host_message", "main", remote(url)));
  }
}

TEST_F(RepositoryAccessTable, DefaultPortWrittenOutIsTheSameOrigin) {
  EXPECT_TRUE(allowed("host_message", "main", remote("https://" + origin_.host + ":443/home")));
}

TEST_F(RepositoryAccessTable, OtherWindowsAreRefused) {
  const std::string page = origin_.scheme + "://" + origin_.host + "/home";
  for (const char* window : {"settings", "Main", "main2", "", "mai"}) {
    SCOPED_TRACE(window);
    EXPECT_FALSE(allowed("host_message", window, remote(page)));
    EXPECT_FALSE(allowed("host_message", window, LocalPage{}));
  }
}

TEST_F(RepositoryAccessTable, NoOtherCommandIsGranted) {
  const std::string page = origin_.scheme + "://" + origin_.host + "/home";
  for (const char* command :
       {"plugin:window|close", "plugin:event|emit", "plugin:updater|check", "plugin:deep-link|get-current",
        "plugin:opener|open-url", "host_messages", "", "HOST_MESSAGE"}) {
    SCOPED_TRACE(command);
    EXPECT_FALSE(allowed(command, "main", remote(page)));
    EXPECT_FALSE(allowed(command, "main", LocalPage{}));
  }
}

TEST_F(RepositoryAccessTable, RefusalCarriesTheAclText) {
  const auto refused = table_.check_access("host_message", "other", "other", LocalPage{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Command host_message not allowed by ACL");
  const auto allowed_call = table_.check_access("host_message", "main", "main", LocalPage{});
  ASSERT_TRUE(allowed_call);
  EXPECT_EQ(allowed_call->get().context, GrantContext::local);
  EXPECT_EQ(access_refusal("plugin:window|close"), "Command plugin:window|close not allowed by ACL");
}

// Hand-made records for the rules the repository's grants do not exercise.
constexpr std::string_view kMain[] = {"main"};
constexpr std::string_view kAnyWindow[] = {"*"};
constexpr std::string_view kPreviewWebviews[] = {"preview-*"};

TEST(AccessRules, ADenialWinsOverAGrant) {
  const GrantRecord grants[] = {{"cmd", GrantContext::remote, "https://a.test/*", kAnyWindow, {}}};
  const GrantRecord denials[] = {{"cmd", GrantContext::remote, "https://a.test/private/*", kMain, {}}};
  const auto table = AccessTable::build(GrantRecords{grants, denials});
  ASSERT_TRUE(table) << table.error().message;
  EXPECT_NE(table->resolve_access("cmd", "main", "x", remote("https://a.test/public")), nullptr);
  EXPECT_EQ(table->resolve_access("cmd", "main", "x", remote("https://a.test/private/doc")), nullptr);
  // The denial names window "main" only; elsewhere the grant still applies.
  EXPECT_NE(table->resolve_access("cmd", "side", "x", remote("https://a.test/private/doc")), nullptr);
}

TEST(AccessRules, AWebviewLabelMatchIsEnough) {
  const GrantRecord grants[] = {{"cmd", GrantContext::local, "", {}, kPreviewWebviews}};
  const auto table = AccessTable::build(GrantRecords{grants, {}});
  ASSERT_TRUE(table) << table.error().message;
  EXPECT_NE(table->resolve_access("cmd", "any-window", "preview-1", LocalPage{}), nullptr);
  EXPECT_EQ(table->resolve_access("cmd", "any-window", "main", LocalPage{}), nullptr);
}

TEST(AccessRules, ContextMustFit) {
  const GrantRecord grants[] = {{"local_only", GrantContext::local, "", kMain, {}},
                                {"remote_only", GrantContext::remote, "https://a.test/*", kMain, {}}};
  const auto table = AccessTable::build(GrantRecords{grants, {}});
  ASSERT_TRUE(table) << table.error().message;
  EXPECT_EQ(table->resolve_access("local_only", "main", "main", remote("https://a.test/")), nullptr);
  EXPECT_EQ(table->resolve_access("remote_only", "main", "main", LocalPage{}), nullptr);
}

TEST(AccessRules, APatternThatDoesNotCompileFailsTheBuild) {
  const GrantRecord grants[] = {{"cmd", GrantContext::remote, "https://a.test/(unclosed", kMain, {}}};
  EXPECT_FALSE(AccessTable::build(GrantRecords{grants, {}}));
}

struct PatternCase {
  const char* pattern;
  const char* url;
  bool matches;
};

class GrantPatternTest : public testing::TestWithParam<PatternCase> {};

TEST_P(GrantPatternTest, ReadWithTheGrantAdjustments) {
  const auto pattern = compile_grant_pattern(GetParam().pattern);
  ASSERT_TRUE(pattern) << pattern.error().message;
  EXPECT_EQ(pattern->test(parsed(GetParam().url)), GetParam().matches)
      << GetParam().pattern << " vs " << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(Cases, GrantPatternTest,
                         testing::Values(
                             // No path, or "/": any path. No search or hash: any.
                             PatternCase{"https://a.test", "https://a.test/deep/path?q=1#h", true},
                             PatternCase{"https://a.test/", "https://a.test/deep/path?q=1#h", true},
                             PatternCase{"https://a.test/*", "https://a.test/x?y#z", true},
                             // A path given is kept.
                             PatternCase{"https://a.test/docs/*", "https://a.test/docs/x", true},
                             PatternCase{"https://a.test/docs/*", "https://a.test/other", false},
                             // An explicit search is kept.
                             PatternCase{"https://a.test/app?mode=1", "https://a.test/app?mode=1", true},
                             PatternCase{"https://a.test/app?mode=1", "https://a.test/app?mode=2", false},
                             PatternCase{"https://a.test/app?mode=1", "https://a.test/app", false},
                             // An explicit hash is kept too.
                             PatternCase{"https://a.test/app#top", "https://a.test/app#top", true},
                             PatternCase{"https://a.test/app#top", "https://a.test/app#end", false},
                             // No port: the default port only.
                             PatternCase{"https://a.test/*", "https://a.test:443/x", true},
                             PatternCase{"https://a.test/*", "https://a.test:8443/x", false},
                             PatternCase{"https://a.test:8443/*", "https://a.test:8443/x", true},
                             PatternCase{"https://a.test:8443/*", "https://a.test/x", false},
                             // Scheme and host are exact.
                             PatternCase{"https://a.test/*", "http://a.test/x", false},
                             PatternCase{"https://a.test/*", "https://b.a.test/x", false},
                             PatternCase{"https://*.a.test/*", "https://b.a.test/x", true}));

struct OriginCase {
  host::LocalContentOrigin local;
  const char* url;
  bool is_local;
};

class PageOriginTest : public testing::TestWithParam<OriginCase> {};

TEST_P(PageOriginTest, DecidesLocalFromTheHostsContentOrigin) {
  const PageOrigin origin = page_origin(GetParam().local, parsed(GetParam().url));
  EXPECT_EQ(std::holds_alternative<LocalPage>(origin), GetParam().is_local) << GetParam().url;
  if (const auto* remote_page = std::get_if<RemotePage>(&origin)) {
    EXPECT_EQ(remote_page->url.href(), parsed(GetParam().url).href());
  }
}

const host::LocalContentOrigin kSchemeOrigin{"corvan", ""};
const host::LocalContentOrigin kHostOrigin{"", "corvan.localhost"};

INSTANTIATE_TEST_SUITE_P(
    Cases, PageOriginTest,
    testing::Values(OriginCase{kSchemeOrigin, "corvan://localhost/index.html", true},
                    OriginCase{kSchemeOrigin, "corvan://anything/", true},
                    OriginCase{kSchemeOrigin, "https://corvan.example/home", false},
                    OriginCase{kSchemeOrigin, "https://corvan.localhost/", false},
                    OriginCase{kHostOrigin, "http://corvan.localhost/index.html", true},
                    OriginCase{kHostOrigin, "https://corvan.localhost/", true},
                    OriginCase{kHostOrigin, "https://corvan.localhost.evil.test/", false},
                    OriginCase{kHostOrigin, "https://x.corvan.localhost/", false},
                    OriginCase{kHostOrigin, "ftp://corvan.localhost/", false},
                    OriginCase{kHostOrigin, "corvan://localhost/index.html", false},
                    OriginCase{host::LocalContentOrigin{}, "corvan://localhost/index.html", false}));

}  // namespace
}  // namespace corvan::manifest
