// Host parsing on its own: IPv4 number forms, IPv6 compression, opaque hosts, and domain to ASCII
// with and without the strict rules.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "url/url.h"

namespace corvan::url {
namespace {

struct HostCase {
  std::string input;
  bool opaque;
  std::optional<std::string> expected;  // none: the host does not parse
};

void expect_hosts(std::initializer_list<HostCase> cases) {
  for (const auto& c : cases) {
    const auto host = parse_host(c.input, c.opaque);
    if (c.expected) {
      ASSERT_TRUE(host.has_value()) << c.input << ": " << host.error().message;
      EXPECT_EQ(*host, *c.expected) << c.input;
    } else {
      EXPECT_FALSE(host.has_value()) << c.input << " gave " << *host;
    }
  }
}

TEST(HostParser, Ipv4NumberForms) {
  expect_hosts({
      {"127.0.0.1", false, "127.0.0.1"},
      {"0x7f.0.0.1", false, "127.0.0.1"},
      {"0177.0.0.1", false, "127.0.0.1"},
      {"2130706433", false, "127.0.0.1"},
      {"127.1", false, "127.0.0.1"},
      {"1.16777215", false, "1.255.255.255"},
      {"1.2.65535", false, "1.2.255.255"},
      {"4294967295", false, "255.255.255.255"},
      {"0x", false, "0.0.0.0"},
      {"0X10.0", false, "16.0.0.0"},
      {"1.2.3.4.", false, "1.2.3.4"},
      {"00000000000000000000000000001", false, "0.0.0.1"},
      {"4294967296", false, std::nullopt},
      {"1.2.3.256", false, std::nullopt},
      {"1.16777216", false, std::nullopt},
      {"256.1.1.1", false, std::nullopt},
      {"1.2.3.4.5", false, std::nullopt},
      {"08", false, std::nullopt},
      {"0x1g", false, "0x1g"},
      {"0x1g.1", false, std::nullopt},
      {"1..2", false, std::nullopt},
      {"99999999999999999999999999999999", false, std::nullopt},
      {"foo.1", false, std::nullopt},
      {"foo.0x", false, std::nullopt},
      {"1.foo", false, "1.foo"},
      {"0x.foo", false, "0x.foo"},
  });
}

TEST(HostParser, Ipv6AndItsSerialisation) {
  expect_hosts({
      {"[0:0:0:0:0:0:0:1]", false, "[::1]"},
      {"[1:0:0:0:0:0:0:0]", false, "[1::]"},
      {"[0:0:0:0:0:0:0:0]", false, "[::]"},
      {"[1:2:3:4:5:6:7:8]", false, "[1:2:3:4:5:6:7:8]"},
      {"[1:0:2:0:0:3:0:0]", false, "[1:0:2::3:0:0]"},
      {"[1:0:0:2:0:0:3:4]", false, "[1::2:0:0:3:4]"},
      {"[1:0:2:3:4:5:6:7]", false, "[1:0:2:3:4:5:6:7]"},
      {"[ABCD::00EF]", false, "[abcd::ef]"},
      {"[::ffff:192.168.0.1]", false, "[::ffff:c0a8:1]"},
      {"[::127.0.0.1]", true, "[::7f00:1]"},
      {"[1::2::3]", false, std::nullopt},
      {"[1:2:3:4:5:6:7:8:9]", false, std::nullopt},
      {"[12345::]", false, std::nullopt},
      {"[::1.2.3]", false, std::nullopt},
      {"[::1.2.3.04]", false, std::nullopt},
      {"[::1.2.3.4.5]", false, std::nullopt},
      {"[1:2:3:4:5:6:7:1.2.3.4]", false, std::nullopt},
      {"[:1]", false, std::nullopt},
      {"[1:]", false, std::nullopt},
      {"[::1", false, std::nullopt},
      {"[]", false, std::nullopt},
  });
}

TEST(HostParser, OpaqueHosts) {
  expect_hosts({
      {"Ex%41mple", true, "Ex%41mple"},
      {"\xC3\xA4", true, "%C3%A4"},
      {"a!$&'()*+,;=", true, "a!$&'()*+,;="},
      {"", true, ""},
      {"a b", true, std::nullopt},
      {"a<b", true, std::nullopt},
      {"a|b", true, std::nullopt},
      {"a^b", true, std::nullopt},
  });
}

TEST(HostParser, Domains) {
  expect_hosts({
      {"EXAMPLE.com", false, "example.com"},
      {"ex%41mple.com", false, "example.com"},
      {"xn--a", false, "xn--a"},
      {"B\xC3\xBC"
       "cher.de",
       false, "xn--bcher-kva.de"},
      {"%C3%BC", false, "xn--tda"},
      {"a\xC2\xAD"
       "b",
       false, "ab"},
      {"\xEF\xBC\xA1.com", false, "a.com"},
      {"\xE3\x80\x82"
       "a",
       false, ".a"},
      {"", false, std::nullopt},
      {"\xC2\xAD", false, std::nullopt},
      {"%ff.com", false, std::nullopt},
      {"a%00b", false, std::nullopt},
      {"\xEF\xBC\x85"
       "41.com",
       false, std::nullopt},
      {"a\xE2\x80\x8D"
       "b",
       false, std::nullopt},
      // Next to a non-ASCII label, Punycode labels are decoded and checked: a leading "-" is not a
      // delimiter, and a label decoding to ASCII only is invalid.
      {"\xC3\xA9.XN--BCHER-KVA", false, "xn--9ca.xn--bcher-kva"},
      {"\xC3\xA9.xn---omdn", false, std::nullopt},
      {"\xC3\xA9.xn--abc-", false, std::nullopt},
  });
}

TEST(DomainToAscii, StrictModeAddsStd3HyphenAndLengthRules) {
  const struct {
    const char* domain;
    std::optional<std::string> lenient, strict;
  } cases[] = {
      {"Example.COM", "example.com", "example.com"},
      {"B\xC3\xBC"
       "cher.de",
       "xn--bcher-kva.de", "xn--bcher-kva.de"},
      {"a_b.com", "a_b.com", std::nullopt},
      {"-x.com", "-x.com", std::nullopt},
      {"ab--c.com", "ab--c.com", std::nullopt},
      {"x..com", "x..com", std::nullopt},
      {"xn--zca.com", "xn--zca.com", "xn--zca.com"},
      {"xn--a.com", "xn--a.com", std::nullopt},
      {"a b", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto lenient = domain_to_ascii(c.domain, false);
    const auto strict = domain_to_ascii(c.domain, true);
    EXPECT_EQ(lenient ? std::optional<std::string>(*lenient) : std::nullopt, c.lenient) << c.domain;
    EXPECT_EQ(strict ? std::optional<std::string>(*strict) : std::nullopt, c.strict) << c.domain;
  }
}

}  // namespace
}  // namespace corvan::url
