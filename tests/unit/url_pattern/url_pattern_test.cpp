// URL patterns through the public API: constructor strings, component dictionaries, matching parsed URLs,
// group results and errors.
#include "url/url_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "url/url.h"

namespace corvan::url {
namespace {

UrlPattern compiled(std::string_view pattern, std::optional<std::string_view> base = std::nullopt) {
  auto result = UrlPattern::compile(pattern, base);
  EXPECT_TRUE(result) << pattern << ": " << result.error().message;
  if (!result) return *UrlPattern::compile(UrlPatternInit{});
  return *result;
}

struct UrlCase {
  const char* url;
  bool matches;
};

// Web-origin patterns as the access table uses them: the default port only, any path, query and fragment.
TEST(UrlPattern, OriginWildcardPattern) {
  const UrlPattern pattern = compiled("https://corvan.example/*");
  const UrlCase cases[] = {
      {"https://corvan.example/", true},
      {"https://corvan.example", true},
      {"https://corvan.example/app/page?x=1#top", true},
      {"https://corvan.example:443/a", true},
      {"https://user:secret@corvan.example/a", true},
      {"https://CORVAN.example/a", true},
      {"http://corvan.example/", false},
      {"https://corvan.example:8443/", false},
      {"https://www.corvan.example/", false},
      {"https://corvan.example.evil.test/", false},
      {"https://evil.test/https://corvan.example/", false},
      {"corvan://auth/callback", false},
  };
  for (const UrlCase& c : cases) {
    auto url = parse(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(pattern.test(*url), c.matches) << c.url;
    EXPECT_EQ(pattern.test(c.url), c.matches) << c.url;
  }
}

TEST(UrlPattern, ComponentPatternStringsOfAConstructorString) {
  const UrlPattern pattern = compiled("https://*.example.com/:category/item?q=:query#frag");
  EXPECT_EQ(pattern.protocol(), "https");
  EXPECT_EQ(pattern.username(), "*");
  EXPECT_EQ(pattern.password(), "*");
  EXPECT_EQ(pattern.hostname(), "*.example.com");
  EXPECT_EQ(pattern.port(), "");
  EXPECT_EQ(pattern.pathname(), "/:category/item");
  EXPECT_EQ(pattern.search(), "q=:query");
  EXPECT_EQ(pattern.hash(), "frag");
  EXPECT_FALSE(pattern.has_regexp_groups());
}

TEST(UrlPattern, ExecReportsGroups) {
  const UrlPattern pattern = compiled("https://:sub.example.com/:category/:id(\\d+)?");
  auto result = pattern.exec("https://shop.example.com/books/42");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->hostname.input, "shop.example.com");
  EXPECT_EQ(result->hostname.groups, (std::map<std::string, std::optional<std::string>>{{"sub", "shop"}}));
  EXPECT_EQ(result->pathname.groups,
            (std::map<std::string, std::optional<std::string>>{{"category", "books"}, {"id", "42"}}));
  auto without_id = pattern.exec("https://shop.example.com/books");
  ASSERT_TRUE(without_id);
  EXPECT_EQ(without_id->pathname.groups.at("id"), std::nullopt);
  EXPECT_FALSE(pattern.test("https://shop.example.com/books/x42"));
  EXPECT_TRUE(pattern.has_regexp_groups());
}

TEST(UrlPattern, RelativePatternNeedsBase) {
  auto relative = UrlPattern::compile("/admin/*");
  ASSERT_FALSE(relative);
  EXPECT_NE(relative.error().message.find("base URL"), std::string::npos) << relative.error().message;

  const UrlPattern pattern = compiled("../admin/*", "https://discussion.example/forum/?page=2");
  EXPECT_EQ(pattern.hostname(), "discussion.example");
  EXPECT_EQ(pattern.pathname(), "/admin/*");
  EXPECT_TRUE(pattern.test("https://discussion.example/admin/"));
  EXPECT_FALSE(pattern.test("https://discussion.example/forum/admin/"));
}

TEST(UrlPattern, ParseConstructorStringLeavesComponentsUncompiled) {
  struct Case {
    const char* pattern;
    UrlPatternInit expected;
  };
  const Case cases[] = {
      {"https://corvan.example",
       {"https", std::nullopt, std::nullopt, "corvan.example", "", std::nullopt, std::nullopt, std::nullopt,
        std::nullopt}},
      {"https://corvan.example/",
       {"https", std::nullopt, std::nullopt, "corvan.example", "", "/", std::nullopt, std::nullopt,
        std::nullopt}},
      {"https://corvan.example?q",
       {"https", std::nullopt, std::nullopt, "corvan.example", "", "/", "q", std::nullopt, std::nullopt}},
      {"https://u:1@h:8080/p?s#f", {"https", "u", "1", "h", "8080", "/p", "s", "f", std::nullopt}},
      // ":p" is a named group, not a password separator; "?" after a group is its modifier.
      {"https://u:p@h",
       {"https", "u:p", std::nullopt, "h", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {"https://h/*?q",
       {"https", std::nullopt, std::nullopt, "h", "", "/*?q", std::nullopt, std::nullopt, std::nullopt}},
      // Unescaped, ":text" would be a named group.
      {"data\\:text/plain,x",
       {"data", std::nullopt, std::nullopt, "", "", "text/plain,x", std::nullopt, std::nullopt,
        std::nullopt}},
      {"https://{a.}?b.c:*/",
       {"https", std::nullopt, std::nullopt, "{a.}?b.c", "*", "/", std::nullopt, std::nullopt, std::nullopt}},
      {"https://[::1]:8080/",
       {"https", std::nullopt, std::nullopt, "[::1]", "8080", "/", std::nullopt, std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    auto init = parse_constructor_string(c.pattern);
    ASSERT_TRUE(init) << c.pattern << ": " << init.error().message;
    EXPECT_EQ(init->protocol, c.expected.protocol) << c.pattern;
    EXPECT_EQ(init->username, c.expected.username) << c.pattern;
    EXPECT_EQ(init->password, c.expected.password) << c.pattern;
    EXPECT_EQ(init->hostname, c.expected.hostname) << c.pattern;
    EXPECT_EQ(init->port, c.expected.port) << c.pattern;
    EXPECT_EQ(init->pathname, c.expected.pathname) << c.pattern;
    EXPECT_EQ(init->search, c.expected.search) << c.pattern;
    EXPECT_EQ(init->hash, c.expected.hash) << c.pattern;
    EXPECT_EQ(init->base_url, std::nullopt) << c.pattern;
  }
  auto with_base = parse_constructor_string("#top", "https://a.example/b?c");
  ASSERT_TRUE(with_base);
  EXPECT_EQ(with_base->hash, "top");
  EXPECT_EQ(with_base->base_url, "https://a.example/b?c");
  EXPECT_FALSE(parse_constructor_string("/relative"));
}

// The access table widens empty query, fragment and path components to "*" before compiling.
TEST(UrlPattern, AdjustedDictionaryFromConstructorString) {
  auto init = parse_constructor_string("https://corvan.example");
  ASSERT_TRUE(init);
  init->search = "*";
  init->hash = "*";
  init->pathname = "*";
  auto pattern = UrlPattern::compile(*init);
  ASSERT_TRUE(pattern) << pattern.error().message;
  EXPECT_TRUE(pattern->test("https://corvan.example/deep/path?x#y"));
  EXPECT_FALSE(pattern->test("https://corvan.example:444/"));
}

TEST(UrlPattern, DictionaryComponentsDefaultToWildcards) {
  UrlPatternInit init;
  init.pathname = "/books/:id";
  auto pattern = UrlPattern::compile(init);
  ASSERT_TRUE(pattern);
  EXPECT_EQ(pattern->protocol(), "*");
  EXPECT_EQ(pattern->hostname(), "*");
  EXPECT_TRUE(pattern->test("http://any.example:81/books/7"));
  EXPECT_TRUE(pattern->test("https://other.example/books/x?y"));
  EXPECT_FALSE(pattern->test("https://other.example/books/7/8"));

  UrlPatternInit input;
  input.pathname = "/books/%7e";
  auto result = pattern->exec(input);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->pathname.groups.at("id"), "%7e");
}

TEST(UrlPattern, IgnoreCaseAppliesToPathSearchAndHash) {
  auto pattern =
      UrlPattern::compile("https://example.com/Foo?Bar#Baz", std::nullopt, UrlPatternOptions{true});
  ASSERT_TRUE(pattern);
  EXPECT_TRUE(pattern->test("https://example.com/FOO?bar#BAZ"));
  auto sensitive = UrlPattern::compile("https://example.com/Foo?Bar#Baz");
  ASSERT_TRUE(sensitive);
  EXPECT_FALSE(sensitive->test("https://example.com/FOO?bar#BAZ"));
  EXPECT_TRUE(sensitive->test("https://example.com/Foo?Bar#Baz"));
}

struct ErrorCase {
  const char* pattern;
  const char* message_part;
};

TEST(UrlPattern, ErrorsNameTheComponent) {
  const ErrorCase cases[] = {
      {"https://exa mple.com/", "hostname pattern"},
      {"https://example.com:99999/", "port pattern"},
      {"https://example.com/(\\p{L})", "pathname pattern: unsupported regular expression feature"},
      {"https://example.com/:id(\\1)", "backreferences"},
      {"https://example.com/:a/:a", "duplicate group name"},
      {"(caf\u00e9)://x", "ASCII"},
  };
  for (const ErrorCase& c : cases) {
    auto pattern = UrlPattern::compile(c.pattern);
    ASSERT_FALSE(pattern) << c.pattern;
    EXPECT_NE(pattern.error().message.find(c.message_part), std::string::npos)
        << c.pattern << ": " << pattern.error().message;
  }
}

TEST(UrlPattern, InputsThatDoNotParseDoNotMatch) {
  const UrlPattern pattern = compiled("https://*/*");
  EXPECT_FALSE(pattern.test("not a url"));
  EXPECT_FALSE(pattern.test("foo", "not|a|base"));
  EXPECT_TRUE(pattern.test("/x", "https://example.com/"));
  UrlPatternInit bad;
  bad.hostname = "exa mple.com";
  EXPECT_FALSE(pattern.exec(bad));
}

TEST(UrlPattern, CopiesShareTheCompiledPattern) {
  const UrlPattern original = compiled("https://example.com/:x");
  const UrlPattern copy = original;  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_EQ(copy.pathname(), original.pathname());
  EXPECT_TRUE(copy.test("https://example.com/y"));
}

}  // namespace
}  // namespace corvan::url
