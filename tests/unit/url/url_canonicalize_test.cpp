// The URL pattern canonicalisers: each component as the parser writes it with a state override,
// and the inputs where the pattern standard throws.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "url/url.h"

namespace corvan::url {
namespace {

using Canonicaliser = std::function<std::expected<std::string, ParseError>(std::string_view)>;

struct CanonicalCase {
  std::string input;
  std::optional<std::string> expected;  // none: the canonicaliser reports an error
};

void expect_canonical(const Canonicaliser& canonicalise, std::initializer_list<CanonicalCase> cases) {
  for (const auto& c : cases) {
    const auto result = canonicalise(c.input);
    if (c.expected) {
      ASSERT_TRUE(result.has_value()) << "\"" << c.input << "\": " << result.error().message;
      EXPECT_EQ(*result, *c.expected) << "\"" << c.input << "\"";
    } else {
      EXPECT_FALSE(result.has_value()) << "\"" << c.input << "\" gave \"" << *result << "\"";
    }
  }
}

TEST(Canonicalize, Protocol) {
  expect_canonical(canonicalize_protocol, {{"", ""},
                                           {"HTTP", "http"},
                                           {"web+Demo", "web+demo"},
                                           {"a.b-c", "a.b-c"},
                                           {"1http", std::nullopt},
                                           {"ht tp", std::nullopt},
                                           {"http:", std::nullopt},
                                           {"ht/tp", std::nullopt}});
}

TEST(Canonicalize, UsernameAndPassword) {
  const std::initializer_list<CanonicalCase> cases = {{"", ""},
                                                      {"user", "user"},
                                                      {"a b@c:d", "a%20b%40c%3Ad"},
                                                      {"\xC3\xA4/;=[]^|", "%C3%A4%2F%3B%3D%5B%5D%5E%7C"},
                                                      {"!$&'()*+,-.~", "!$&'()*+,-.~"},
                                                      {"\t", "%09"}};
  expect_canonical(canonicalize_username, cases);
  expect_canonical(canonicalize_password, cases);
}

TEST(Canonicalize, Hostname) {
  expect_canonical(canonicalize_hostname, {{"", ""},
                                           {"EXample.COM", "example.com"},
                                           {"caf\xC3\xA9.com", "xn--caf-dma.com"},
                                           {"0x7f.1", "127.0.0.1"},
                                           {"[::AB:1]", "[::ab:1]"},
                                           {"foo/bar", "foo"},
                                           {"foo\\bar", "foo"},
                                           {"foo?bar", "foo"},
                                           {"foo#bar", "foo"},
                                           {"fo\to", "foo"},
                                           {"bad:hostname", std::nullopt},
                                           {"/", std::nullopt},
                                           {"a b", std::nullopt},
                                           {"a%25b", std::nullopt},
                                           {"1.2.3.4.5", std::nullopt}});
}

TEST(Canonicalize, Ipv6Hostname) {
  expect_canonical(canonicalize_ipv6_hostname, {{"", ""},
                                                {"[::AB:1]", "[::ab:1]"},
                                                {"::1", "::1"},
                                                {"[::xY]", std::nullopt},
                                                {"[::1%]", std::nullopt}});
}

TEST(Canonicalize, PortWithAndWithoutProtocol) {
  const struct {
    const char* value;
    const char* protocol;
    std::optional<std::string> expected;
  } cases[] = {
      {"", "http", ""},
      {"80", "http", ""},
      {"80", "", "80"},
      {"443", "https", ""},
      {"443", "http", "443"},
      {"21", "ftp", ""},
      {"080", "ws", ""},
      {"8080", "http", "8080"},
      {"8\t0", "", "80"},
      {"80x", "", "80"},
      {"80?x", "", "80"},
      {"80\\x", "sc", "80"},
      {"0", "", "0"},
      {"65535", "", "65535"},
      {"65536", "", std::nullopt},
      {"x80", "", std::nullopt},
      {" 80", "", std::nullopt},
      {"-1", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto result = canonicalize_port(c.value, c.protocol);
    EXPECT_EQ(result ? std::optional<std::string>(*result) : std::nullopt, c.expected)
        << "\"" << c.value << "\" with \"" << c.protocol << "\"";
  }
}

TEST(Canonicalize, Pathname) {
  expect_canonical(canonicalize_pathname, {{"", ""},
                                           {"/a/./b/../c", "/a/c"},
                                           {"/a b{c}", "/a%20b%7Bc%7D"},
                                           {"/a?b#c", "/a%3Fb%23c"},
                                           {"\\x\\y", "/x/y"},
                                           {"foo", "foo"},
                                           {"./foo", "./foo"},
                                           {"../foo", "../foo"},
                                           {"foo/../bar", "ar"},
                                           {"/\xC3\xA4", "/%C3%A4"},
                                           {"/..", "/"},
                                           {"/%2e/x", "/x"}});
}

TEST(Canonicalize, OpaquePathname) {
  expect_canonical(canonicalize_opaque_pathname, {{"", ""},
                                                  {"a b", "a b"},
                                                  {"a/../b", "a/../b"},
                                                  {"x\xC3\xA4{}", "x%C3%A4{}"},
                                                  {"a\x01", "a%01"},
                                                  {"a?b", "a"},
                                                  {"a #b", "a%20"}});
}

TEST(Canonicalize, SearchAndHash) {
  expect_canonical(canonicalize_search, {{"", ""},
                                         {"a=b c", "a=b%20c"},
                                         {"a'b#c", "a%27b%23c"},
                                         {"?x", "?x"},
                                         {"\xC3\xA4<>", "%C3%A4%3C%3E"},
                                         {"{}`^", "{}`^"}});
  expect_canonical(
      canonicalize_hash,
      {{"", ""}, {"a b", "a%20b"}, {"a#b'", "a#b'"}, {"`<>\"", "%60%3C%3E%22"}, {"\xC3\xA4{}", "%C3%A4{}"}});
}

}  // namespace
}  // namespace corvan::url
