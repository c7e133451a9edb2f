// Url::validate: parsed records pass it, and a record whose offsets were broken on purpose fails it
// with the rule that was broken.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "url/parser.h"
#include "url/url.h"
#include "url_test_access.h"

namespace corvan::url {
namespace {

using detail::UrlTestAccess;
using Record = UrlTestAccess::Record;

TEST(UrlValidate, ParsedRecordsPass) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://user:pw@example.com:8080/a/b?q=1#f", nullptr},
      {"https://:pw@example.com/", nullptr},
      {"http://[::1]:81/", nullptr},
      {"file:///C:/x", nullptr},
      {"file://localhost/x", nullptr},
      {"web+demo:/.//not-a-host/", nullptr},
      {"sc:opaque path ?q#f", nullptr},
      {"sc://h", nullptr},
      {"sc:", nullptr},
      {"../x?y#z", "https://example.com/a/b/c?q#f"},
      {"#g", "sc:opaque"},
      {"//other:99/p", "ftp://example.com/"},
  };
  for (const auto& [input, base] : cases) {
    const auto url = base != nullptr ? parse(input, base) : parse(input);
    ASSERT_TRUE(url.has_value()) << input;
    const auto valid = UrlTestAccess::validate(*url);
    EXPECT_TRUE(valid.has_value()) << input << ": " << valid.error();
  }
}

// Every record the state overrides of the URL pattern canonicalisers finish passes too.
TEST(UrlValidate, StateOverrideRecordsPass) {
  using detail::State;
  const std::tuple<State, const char*, const char*> cases[] = {
      {State::hostname, "EXAMPLE.com", "https"},
      {State::hostname, "[::1]", "https"},
      {State::port, "8080", "https"},
      {State::port, "443", "https"},
      {State::port, "99", ""},
      {State::path_start, "/a/../b c", "https"},
      {State::path_start, "/-x?y", "https"},
      {State::opaque_path, "x y#z", "https"},
      {State::opaque_path, "//other/path", "https"},
      {State::query, "a b#c", "https"},
      {State::fragment, "a b", "https"},
  };
  for (const auto& [state, input, scheme] : cases) {
    const auto url = detail::parse_dummy_with_state_override(input, state, scheme);
    ASSERT_TRUE(url.has_value()) << input << ": " << url.error().message;
    const auto valid = UrlTestAccess::validate(*url);
    EXPECT_TRUE(valid.has_value()) << input << ": " << valid.error();
  }
}

struct Corruption {
  const char* input;
  std::function<void(Record)> corrupt;
  std::string_view expected_rule;
};

TEST(UrlValidate, CorruptedRecordsFail) {
  const Corruption cases[] = {
      {"https://example.com/", [](Record r) { ++r.scheme_end; }, "scheme_end_ is not at a ':'"},
      {"https://example.com/", [](Record r) { r.special = false; }, "special_ disagrees with the scheme"},
      {"https://example.com/", [](Record r) { r.buffer.push_back('\x01'); },
       "the serialisation holds a byte outside printable ASCII"},
      {"https://example.com/a?q", [](Record r) { r.buffer.pop_back(); }, "the offsets are out of order"},
      {"https://example.com/", [](Record r) { r.host_kind = HostKind::none; },
       "a URL without a host has authority offsets past scheme_end_ + 1"},
      {"https://user:pw@example.com/", [](Record r) { --r.host_start; }, "the credentials do not end in '@'"},
      {"https://user:pw@example.com/", [](Record r) { r.buffer[r.username_end] = 'x'; },
       "the password does not follow a ':'"},
      {"http://[::1]/", [](Record r) { --r.host_end; }, "an IPv6 host is not in brackets"},
      {"http://example.com/", [](Record r) { r.host_kind = HostKind::empty; }, "an empty host has text"},
      {"http://example.com:8080/", [](Record r) { r.port_value = 8081; },
       "the port text disagrees with port_value_"},
      {"http://example.com:8080/", [](Record r) { r.buffer.replace(r.host_end + 1, 4, "0080"); },
       "the port text disagrees with port_value_"},
      {"https://example.com/p", [](Record r) { ++r.path_start; }, "path_start_ is not after the host"},
      {"web+demo:/.//not-a-host/", [](Record r) { r.buffer[r.port_end] = 'x'; },
       "the '/.' before the path is missing"},
      {"https://example.com/p?q#f", [](Record r) { ++r.path_end; }, "the path holds a '?' or '#'"},
      {"sc:/x", [](Record r) { r.has_opaque_path = true; }, "an opaque path begins with '/'"},
      {"sc:opaque", [](Record r) { r.has_opaque_path = false; },
       "a path that is not opaque does not begin with '/'"},
      {"https://example.com/p?q#f", [](Record r) { r.has_query = false; },
       "query_end_ is past path_end_ without a query"},
      {"https://example.com/p?q#f", [](Record r) { r.has_fragment = false; },
       "text follows query_end_ without a fragment"},
      {"https://example.com/p?q#f", [](Record r) { ++r.query_end; }, "the query holds a '#'"},
      {"https://example.com/p#f", [](Record r) { r.buffer[r.query_end] = 'x'; },
       "the fragment does not begin with '#'"},
  };
  for (const auto& c : cases) {
    auto url = parse(c.input);
    ASSERT_TRUE(url.has_value()) << c.input;
    ASSERT_TRUE(UrlTestAccess::validate(*url).has_value()) << c.input;
    c.corrupt(UrlTestAccess::record(*url));
    const auto valid = UrlTestAccess::validate(*url);
    ASSERT_FALSE(valid.has_value()) << c.input << " stayed valid after the change meant to break "
                                    << c.expected_rule;
    EXPECT_EQ(valid.error(), c.expected_rule) << c.input;
  }
}

}  // namespace
}  // namespace corvan::url
