// The parser through the public API: every getter on URLs that exercise one rule each, failures,
// and the origin.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "url/url.h"

namespace corvan::url {
namespace {

struct ComponentCase {
  const char* name;
  std::string input;
  std::optional<std::string> base;
  std::string href, protocol, username, password, host, hostname, port, pathname, search, hash;
  HostKind host_kind;
  std::optional<std::string> query, fragment;
  bool opaque_path, special;
};

class UrlComponents : public ::testing::TestWithParam<ComponentCase> {};

TEST_P(UrlComponents, GettersMatch) {
  const auto& c = GetParam();
  const auto url = c.base ? parse(c.input, *c.base) : parse(c.input);
  ASSERT_TRUE(url.has_value()) << url.error().message;
  EXPECT_EQ(url->href(), c.href);
  EXPECT_EQ(url->protocol(), c.protocol);
  EXPECT_EQ(url->scheme(), c.protocol.substr(0, c.protocol.size() - 1));
  EXPECT_EQ(url->username(), c.username);
  EXPECT_EQ(url->password(), c.password);
  EXPECT_EQ(url->host(), c.host);
  EXPECT_EQ(url->hostname(), c.hostname);
  EXPECT_EQ(url->host_kind(), c.host_kind);
  EXPECT_EQ(url->has_host(), c.host_kind != HostKind::none);
  EXPECT_EQ(url->port_text(), c.port);
  EXPECT_EQ(url->port().has_value(), !c.port.empty());
  if (url->port()) {
    EXPECT_EQ(std::to_string(*url->port()), c.port);
  }
  EXPECT_EQ(url->pathname(), c.pathname);
  EXPECT_EQ(url->search(), c.search);
  EXPECT_EQ(url->hash(), c.hash);
  EXPECT_EQ(url->query(), c.query);
  EXPECT_EQ(url->fragment(), c.fragment);
  EXPECT_EQ(url->has_opaque_path(), c.opaque_path);
  EXPECT_EQ(url->is_special(), c.special);
}

using K = HostKind;
const std::nullopt_t none = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Parse, UrlComponents,
    ::testing::Values(
        ComponentCase{"all_components", "HTTPS://us er:pa:ss@Example.COM:8443/a/./b/../c?q=1 2#frag ment",
                      none, "https://us%20er:pa%3Ass@example.com:8443/a/c?q=1%202#frag%20ment",
                      "https:", "us%20er", "pa%3Ass", "example.com:8443", "example.com", "8443", "/a/c",
                      "?q=1%202", "#frag%20ment", K::domain, "q=1%202", "frag%20ment", false, true},
        ComponentCase{"default_port_dropped", "http://example.com:0080", none, "http://example.com/",
                      "http:", "", "", "example.com", "example.com", "", "/", "", "", K::domain, none, none,
                      false, true},
        ComponentCase{"empty_query_and_fragment", "https://h?#", none, "https://h/?#", "https:", "", "", "h",
                      "h", "", "/", "", "", K::domain, "", "", false, true},
        ComponentCase{"ipv4_number_forms", "http://0x7F.1:81/", none, "http://127.0.0.1:81/", "http:", "", "",
                      "127.0.0.1:81", "127.0.0.1", "81", "/", "", "", K::ipv4, none, none, false, true},
        ComponentCase{"ipv6_compressed", "http://[0:0:0:0:0:0:0:1]:8080/x", none, "http://[::1]:8080/x",
                      "http:", "", "", "[::1]:8080", "[::1]", "8080", "/x", "", "", K::ipv6, none, none,
                      false, true},
        ComponentCase{"opaque_host", "sc://Ho%20St\xC3\xA4/p", none, "sc://Ho%20St%C3%A4/p", "sc:", "", "",
                      "Ho%20St%C3%A4", "Ho%20St%C3%A4", "", "/p", "", "", K::opaque, none, none, false,
                      false},
        ComponentCase{"empty_host_non_special", "sc:///p", none, "sc:///p", "sc:", "", "", "", "", "", "/p",
                      "", "", K::empty, none, none, false, false},
        ComponentCase{"file_drive_letter", "file:///C|/x/../..", none, "file:///C:/", "file:", "", "", "", "",
                      "", "/C:/", "", "", K::empty, none, none, false, true},
        ComponentCase{"file_localhost", "file://LOCALHOST/etc", none, "file:///etc", "file:", "", "", "", "",
                      "", "/etc", "", "", K::empty, none, none, false, true},
        ComponentCase{"opaque_path", "mailto:Joe@Example.com?subject=hi there", none,
                      "mailto:Joe@Example.com?subject=hi%20there", "mailto:", "", "", "", "", "",
                      "Joe@Example.com", "?subject=hi%20there", "", K::none, "subject=hi%20there", none, true,
                      false},
        ComponentCase{"hostless_path_starting_with_slashes", "web+demo:/.//not-a-host/", none,
                      "web+demo:/.//not-a-host/", "web+demo:", "", "", "", "", "", "//not-a-host/", "", "",
                      K::none, none, none, false, false},
        ComponentCase{"hostless_double_slash_after_dot_segment", "sc:/a/..//b", none, "sc:/.//b", "sc:", "",
                      "", "", "", "", "//b", "", "", K::none, none, none, false, false},
        ComponentCase{"relative_path", "../x?y", "http://h/a/b/c?q#f", "http://h/a/x?y", "http:", "", "", "h",
                      "h", "", "/a/x", "?y", "", K::domain, "y", none, false, true},
        ComponentCase{"relative_keeps_query_for_fragment", "#g", "http://u:p@h:99/a?q#f",
                      "http://u:p@h:99/a?q#g", "http:", "u", "p", "h:99", "h", "99", "/a", "?q", "#g",
                      K::domain, "q", "g", false, true},
        ComponentCase{"scheme_relative", "//Other/p", "https://h/", "https://other/p", "https:", "", "",
                      "other", "other", "", "/p", "", "", K::domain, none, none, false, true},
        ComponentCase{"fragment_on_opaque_base", "#f", "data:text/plain,x", "data:text/plain,x#f",
                      "data:", "", "", "", "", "", "text/plain,x", "", "#f", K::none, none, "f", true, false},
        ComponentCase{"last_at_sign_ends_credentials", "http://a@b:c@d/", none, "http://a%40b:c@d/",
                      "http:", "a%40b", "c", "d", "d", "", "/", "", "", K::domain, none, none, false, true},
        ComponentCase{"empty_credentials_dropped", "http://:@h/", none, "http://h/", "http:", "", "", "h",
                      "h", "", "/", "", "", K::domain, none, none, false, true},
        ComponentCase{"encoded_dot_segments", "http://h/a/%2e%2E/b/%2E", none, "http://h/b/", "http:", "", "",
                      "h", "h", "", "/b/", "", "", K::domain, none, none, false, true},
        ComponentCase{"special_query_quote_encoded", "http://h/?'", none, "http://h/?%27", "http:", "", "",
                      "h", "h", "", "/", "?%27", "", K::domain, "%27", none, false, true},
        ComponentCase{"non_special_query_quote_kept", "sc://h/?'", none, "sc://h/?'", "sc:", "", "", "h", "h",
                      "", "/", "?'", "", K::opaque, "'", none, false, false},
        ComponentCase{"backslash_in_special_path", "http:\\\\h\\a\\b", none, "http://h/a/b", "http:", "", "",
                      "h", "h", "", "/a/b", "", "", K::domain, none, none, false, true},
        ComponentCase{"ill_formed_utf8_becomes_replacement", std::string("http://h/\xFF\xC3?\xE2\x82#\xF0"),
                      none, "http://h/%EF%BF%BD%EF%BF%BD?%EF%BF%BD#%EF%BF%BD", "http:", "", "", "h", "h", "",
                      "/%EF%BF%BD%EF%BF%BD", "?%EF%BF%BD", "#%EF%BF%BD", K::domain, "%EF%BF%BD", "%EF%BF%BD",
                      false, true},
        ComponentCase{"nul_bytes_encoded", std::string("http://h/a\0b?\0#\0z", 17), none,
                      "http://h/a%00b?%00#%00z", "http:", "", "", "h", "h", "", "/a%00b", "?%00", "#%00z",
                      K::domain, "%00", "%00z", false, true},
        ComponentCase{"tabs_and_newlines_removed", " \thttp://h\n/a\r/b\t ", none, "http://h/a/b",
                      "http:", "", "", "h", "h", "", "/a/b", "", "", K::domain, none, none, false, true},
        ComponentCase{"idn_host",
                      "https://B\xC3\xBC"
                      "cher.de/",
                      none, "https://xn--bcher-kva.de/", "https:", "", "", "xn--bcher-kva.de",
                      "xn--bcher-kva.de", "", "/", "", "", K::domain, none, none, false, true}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

struct FailureCase {
  const char* name;
  std::string input;
  std::optional<std::string> base;
};

class UrlFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(UrlFailures, DoNotParse) {
  const auto& c = GetParam();
  const auto url = c.base ? parse(c.input, *c.base) : parse(c.input);
  ASSERT_FALSE(url.has_value()) << "parsed as " << url->href();
  EXPECT_FALSE(url.error().message.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Parse, UrlFailures,
    ::testing::Values(FailureCase{"empty", "", none}, FailureCase{"relative_without_base", "a/b", none},
                      FailureCase{"special_without_host", "http://", none},
                      FailureCase{"space_in_host", "http://a b/", none},
                      FailureCase{"percent_in_host", "http://a%25b/", none},
                      FailureCase{"port_out_of_range", "http://h:65536/", none},
                      FailureCase{"port_not_a_number", "http://h:8o/", none},
                      FailureCase{"credentials_without_host", "http://user@/", none},
                      FailureCase{"unclosed_ipv6", "http://[::1/", none},
                      FailureCase{"bad_ipv6", "http://[1:2:3:4:5:6:7:8:9]/", none},
                      FailureCase{"five_part_ipv4", "http://1.2.3.4.5/", none},
                      FailureCase{"ipv4_part_too_big", "http://1.256.0.0/", none},
                      FailureCase{"ends_in_bad_number", "http://foo.09/", none},
                      FailureCase{"invalid_idn", "http://xn--a.\xC3\x9F/", none},
                      FailureCase{"bidi_rule",
                                  "http://\xD9\x8A"
                                  "a/",
                                  none},
                      FailureCase{"opaque_host_forbidden", "sc://a<b/", none},
                      FailureCase{"relative_against_opaque_base", "x", std::optional<std::string>("sc:op")},
                      FailureCase{"invalid_base", "x", std::optional<std::string>("not a url")}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(UrlOrigin, SerialisesTupleOriginsAndNull) {
  const struct {
    const char* input;
    const char* origin;
  } cases[] = {
      {"https://Example.com:443/a?b#c", "https://example.com"},
      {"http://example.com:8080/", "http://example.com:8080"},
      {"ws://[::1]:80/", "ws://[::1]"},
      {"wss://h:444/", "wss://h:444"},
      {"ftp://u:p@h/", "ftp://h"},
      {"file:///etc/passwd", "null"},
      {"data:text/plain,x", "null"},
      {"sc://h/", "null"},
      {"about:blank", "null"},
      {"blob:https://h:8443/uuid", "https://h:8443"},
      {"blob:ftp://h/", "null"},
      {"blob:not a url", "null"},
  };
  for (const auto& c : cases) {
    const auto url = parse(c.input);
    ASSERT_TRUE(url.has_value()) << c.input;
    EXPECT_EQ(url->origin(), c.origin) << c.input;
  }
}

TEST(UrlEquality, ComparesSerialisations) {
  EXPECT_EQ(*parse("HTTP://H:80/a/../b"), *parse("http://h/b"));
  EXPECT_FALSE(*parse("http://h/b") == *parse("http://h/b?"));
}

TEST(UrlSchemes, SpecialSchemesAndDefaultPorts) {
  const struct {
    const char* scheme;
    bool special;
    std::optional<std::uint16_t> port;
  } cases[] = {{"http", true, 80},    {"https", true, 443},    {"ws", true, 80},
               {"wss", true, 443},    {"ftp", true, 21},       {"file", true, none},
               {"HTTP", false, none}, {"gopher", false, none}, {"", false, none}};
  for (const auto& c : cases) {
    EXPECT_EQ(is_special_scheme(c.scheme), c.special) << c.scheme;
    EXPECT_EQ(default_port(c.scheme), c.port) << c.scheme;
  }
}

}  // namespace
}  // namespace corvan::url
