#include "bridge/host_message.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bridge/badge.h"
#include "bridge_fixture.h"
#include "support/png_decode.h"

namespace corvan::bridge::testing {
namespace {

using host::Theme;
using nlohmann::json;

// ---- Argument decoding ----

TEST(DecodeHostMessage, TakesKindAndPayload) {
  const auto message = decode_host_message(json_from(R"({"kind":"badge","payload":{"count":3},"extra":1})"));
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->kind, "badge");
  EXPECT_EQ(message->payload, json_from(R"({"count":3})"));
}

TEST(DecodeHostMessage, AcceptsAnyPayloadIncludingNull) {
  for (const char* args : {R"({"kind":"x","payload":null})", R"({"kind":"x","payload":[1,2]})",
                           R"({"kind":"","payload":"text"})", R"({"payload":0,"kind":"ready"})"}) {
    EXPECT_TRUE(decode_host_message(json_from(args)).has_value()) << args;
  }
}

TEST(DecodeHostMessage, RejectsMalformedArguments) {
  for (const char* args : {"null", "[]", R"("ready")", "{}", R"({"payload":{}})", R"({"kind":"ready"})",
                           R"({"kind":1,"payload":{}})", R"({"kind":null,"payload":{}})",
                           R"({"kind":["ready"],"payload":{}})", R"({"Kind":"ready","payload":{}})"}) {
    const auto message = decode_host_message(json_from(args));
    ASSERT_FALSE(message.has_value()) << args;
    EXPECT_FALSE(message.error().message.empty());
  }
}

TEST(HostMessageKind, MatchesExactly) {
  EXPECT_EQ(host_message_kind("ready"), HostMessageKind::ready);
  EXPECT_EQ(host_message_kind("badge"), HostMessageKind::badge);
  EXPECT_EQ(host_message_kind("theme"), HostMessageKind::theme);
  EXPECT_EQ(host_message_kind("restart"), HostMessageKind::restart);
  EXPECT_EQ(host_message_kind("openExternal"), HostMessageKind::open_external);
  EXPECT_EQ(host_message_kind("checkForUpdates"), HostMessageKind::check_for_updates);
  EXPECT_EQ(host_message_kind("installAppUpdate"), HostMessageKind::install_app_update);
  for (const char* other : {"Ready", "BADGE", "open-external", "openexternal", "ready ", " ready", ""}) {
    EXPECT_EQ(host_message_kind(other), std::nullopt) << other;
  }
  EXPECT_EQ(host_message_kind(std::string_view("ready\0", 6)), std::nullopt);
}

// ---- Payload members ----

struct CountCase {
  std::string payload;
  std::uint64_t count;
};

class BadgeCountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(BadgeCountTest, ReadsOnlyNonNegativeIntegers) {
  EXPECT_EQ(badge_count_of(json_from(GetParam().payload)), GetParam().count) << GetParam().payload;
}

INSTANTIATE_TEST_SUITE_P(
    Counts, BadgeCountTest,
    ::testing::Values(CountCase{R"({"count":0})", 0}, CountCase{R"({"count":3})", 3},
                      CountCase{R"({"count":250})", 250},
                      CountCase{R"({"count":18446744073709551615})", 18446744073709551615u},
                      CountCase{R"({"count":18446744073709551616})", 0},  // 2^64: beyond the range
                      CountCase{R"({"count":-1})", 0}, CountCase{R"({"count":-9223372036854775808})", 0},
                      CountCase{R"({"count":2.5})", 0},
                      CountCase{R"({"count":3.0})", 0},  // written with a fraction: not an integer
                      CountCase{R"({"count":3e0})", 0}, CountCase{R"({"count":"3"})", 0},
                      CountCase{R"({"count":true})", 0}, CountCase{R"({"count":null})", 0},
                      CountCase{R"({"count":[3]})", 0}, CountCase{R"({"count":{"n":3}})", 0},
                      CountCase{R"({})", 0}, CountCase{R"({"Count":3})", 0}, CountCase{"3", 0},
                      CountCase{"[3]", 0}, CountCase{"null", 0}, CountCase{R"({"count":7,"other":1})", 7}));

TEST(BadgeCount, ValuesBuiltInCodeCountToo) {
  EXPECT_EQ(badge_count_of(json{{"count", 4}}), 4u);  // a signed integer
  EXPECT_EQ(badge_count_of(json{{"count", -4}}), 0u);
  EXPECT_EQ(badge_count_of(json{{"count", 4.0}}), 0u);
}

TEST(ThemeColorOf, TakesStringsOnly) {
  EXPECT_EQ(theme_color_of(json_from(R"({"color":"#fff"})")), "#fff");
  EXPECT_EQ(theme_color_of(json_from(R"({"color":" anything "})")), " anything ");
  EXPECT_EQ(theme_color_of(json_from(R"({"color":16777215})")), std::nullopt);
  EXPECT_EQ(theme_color_of(json_from(R"({"color":null})")), std::nullopt);
  EXPECT_EQ(theme_color_of(json_from(R"({})")), std::nullopt);
  EXPECT_EQ(theme_color_of(json_from(R"("#fff")")), std::nullopt);
}

TEST(ExternalUrlOf, TakesAbsoluteUrlsOnly) {
  const auto href = [](const char* payload) -> std::optional<std::string> {
    const auto url = external_url_of(json_from(payload));
    return url ? std::optional<std::string>(std::string(url->href())) : std::nullopt;
  };
  EXPECT_EQ(href(R"({"url":"https://example.org/a?b=1#c"})"), "https://example.org/a?b=1#c");
  EXPECT_EQ(href(R"({"url":"HTTPS://Example.ORG"})"), "https://example.org/");
  EXPECT_EQ(href(R"({"url":"ftp://example.org/f"})"),
            "ftp://example.org/f");  // parsed; the scheme is judged later
  EXPECT_EQ(href(R"({"url":"/relative"})"), std::nullopt);
  EXPECT_EQ(href(R"({"url":"example.org"})"), std::nullopt);
  EXPECT_EQ(href(R"({"url":"https://"})"), std::nullopt);
  EXPECT_EQ(href(R"({"url":""})"), std::nullopt);
  EXPECT_EQ(href(R"({"url":42})"), std::nullopt);
  EXPECT_EQ(href(R"({})"), std::nullopt);
}

// ---- Dispatch through the command ----

// What one message did, read back from the fake host and the recorded update requests.
struct Effects {
  std::vector<std::string> update_calls{};
  bool page_ready = false;
  // Overlay icon calls: the badge index shown, 0 for a removal.
  std::vector<std::size_t> badges{};
  std::vector<Theme> themes{};
  std::vector<std::string> opened{};
  std::vector<std::string> scripts{};
};

struct DispatchCase {
  std::string description;
  std::string args;  // JSON text, as the page would send it
  Effects expected;
};

void PrintTo(const DispatchCase& c, std::ostream* out) {
  *out << c.description;
}

class DispatchTest : public BridgeTest, public ::testing::WithParamInterface<DispatchCase> {
 protected:
  Effects observe() {
    Effects effects;
    effects.update_calls = updates.calls;
    effects.page_ready = shell.page_ready();
    for (const auto& icon : main->overlay_icon_calls()) {
      std::size_t shown = 0;
      for (std::size_t index = 1; icon && index <= badge_image_count; ++index) {
        if (*icon == decode_png_rgba(badge_png(index), badge_image_side).value()) shown = index;
      }
      if (icon) {
        EXPECT_NE(shown, 0u) << "an overlay that is none of the badges";
      }
      effects.badges.push_back(shown);
    }
    effects.themes = main->theme_calls();
    effects.opened = host.opener().opened();
    effects.scripts = page_scripts();
    return effects;
  }
};

TEST_P(DispatchTest, ActsOnTheMessage) {
  main->clear_calls();
  webview->clear_calls();
  const auto reply = webview->invoke(host_message_command, json_from(GetParam().args));
  ASSERT_TRUE(reply.has_value()) << reply.error().message;
  EXPECT_EQ(*reply, json(nullptr)) << "the command never answers";
  const Effects effects = observe();
  const Effects& expected = GetParam().expected;
  EXPECT_EQ(effects.update_calls, expected.update_calls);
  EXPECT_EQ(effects.page_ready, expected.page_ready);
  EXPECT_EQ(effects.badges, expected.badges);
  EXPECT_EQ(effects.themes, expected.themes);
  EXPECT_EQ(effects.opened, expected.opened);
  EXPECT_EQ(effects.scripts, expected.scripts);
}

DispatchCase nothing(std::string description, std::string args) {
  return DispatchCase{std::move(description), std::move(args), Effects{}};
}

DispatchCase badge(std::string description, std::string count, std::size_t shown) {
  return DispatchCase{std::move(description), R"({"kind":"badge","payload":{"count":)" + count + "}}",
                      Effects{.badges = {shown}}};
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DispatchTest,
    ::testing::Values(
        DispatchCase{"ready", R"({"kind":"ready","payload":{}})",
                     Effects{.update_calls = {"resend_update_status"}, .page_ready = true}},
        DispatchCase{"ready with a null payload", R"({"kind":"ready","payload":null})",
                     Effects{.update_calls = {"resend_update_status"}, .page_ready = true}},
        nothing("Ready", R"({"kind":"Ready","payload":{}})"),
        nothing("BADGE", R"({"kind":"BADGE","payload":{"count":3}})"),
        nothing("open-external", R"({"kind":"open-external","payload":{"url":"https://example.org/"}})"),
        nothing("empty kind", R"({"kind":"","payload":{}})"),
        nothing("unknown kind", R"({"kind":"quit","payload":{}})"), badge("badge 0", "0", 0),
        badge("badge -1", "-1", 0), badge("badge 2.5", "2.5", 0), badge("badge 3.0", "3.0", 0),
        badge("badge \"3\"", "\"3\"", 0), badge("badge 1", "1", 1), badge("badge 3", "3", 3),
        badge("badge 9", "9", 9), badge("badge 10", "10", 10), badge("badge 11", "11", 10),
        badge("badge 250", "250", 10), badge("badge 2^64-1", "18446744073709551615", 10),
        badge("badge 2^64", "18446744073709551616", 0),
        DispatchCase{"badge without count", R"({"kind":"badge","payload":{}})", Effects{.badges = {0}}},
        DispatchCase{"badge with a payload that is no object", R"({"kind":"badge","payload":5})",
                     Effects{.badges = {0}}},
        DispatchCase{"theme dark", R"({"kind":"theme","payload":{"color":"#0b0c18"}})",
                     Effects{.themes = {Theme::dark}}},
        DispatchCase{"theme light", R"({"kind":"theme","payload":{"color":" #F5EAD8 "}})",
                     Effects{.themes = {Theme::light}}},
        nothing("theme as a number", R"({"kind":"theme","payload":{"color":723992}})"),
        nothing("theme that is no colour", R"({"kind":"theme","payload":{"color":"white"}})"),
        nothing("theme without colour", R"({"kind":"theme","payload":{}})"),
        DispatchCase{"restart", R"({"kind":"restart","payload":{}})",
                     Effects{.scripts = {"window.location.reload()"}}},
        DispatchCase{"openExternal https",
                     R"({"kind":"openExternal","payload":{"url":"https://example.org/a?q=1"}})",
                     Effects{.opened = {"https://example.org/a?q=1"}}},
        DispatchCase{"openExternal mailto",
                     R"({"kind":"openExternal","payload":{"url":"mailto:someone@example.org"}})",
                     Effects{.opened = {"mailto:someone@example.org"}}},
        DispatchCase{"openExternal serialises the URL",
                     R"({"kind":"openExternal","payload":{"url":"HTTP://EXAMPLE.org"}})",
                     Effects{.opened = {"http://example.org/"}}},
        nothing("openExternal ftp", R"({"kind":"openExternal","payload":{"url":"ftp://example.org/file"}})"),
        nothing("openExternal file", R"({"kind":"openExternal","payload":{"url":"file:///etc/passwd"}})"),
        nothing("openExternal javascript",
                R"json({"kind":"openExternal","payload":{"url":"javascript:alert(1)"}})json"),
        nothing("openExternal relative", R"({"kind":"openExternal","payload":{"url":"/home"}})"),
        nothing("openExternal not a string",
                R"({"kind":"openExternal","payload":{"url":["https://example.org/"]}})"),
        DispatchCase{"checkForUpdates", R"({"kind":"checkForUpdates","payload":{}})",
                     Effects{.update_calls = {"check_for_updates(true)"}}},
        DispatchCase{"installAppUpdate", R"({"kind":"installAppUpdate","payload":{}})",
                     Effects{.update_calls = {"install_app_update"}}}),
    [](const ::testing::TestParamInfo<DispatchCase>& param) { return "case" + std::to_string(param.index); });

class RejectTest : public BridgeTest {};

TEST_F(RejectTest, UndecodableArgumentsRejectTheInvocation) {
  for (const char* args :
       {"null", R"({"payload":{}})", R"({"kind":7,"payload":{}})", R"({"kind":"ready"})"}) {
    const auto reply = webview->invoke(host_message_command, json_from(args));
    EXPECT_FALSE(reply.has_value()) << args;
  }
  EXPECT_TRUE(updates.calls.empty());
  EXPECT_FALSE(shell.page_ready());
}

TEST_F(RejectTest, UndecodableArgumentsAreRejectedEvenFromAnUntrustedPage) {
  ASSERT_TRUE(webview->navigate("https://elsewhere.example/"));
  EXPECT_FALSE(webview->invoke(host_message_command, json_from(R"({"kind":"ready"})")).has_value());
}

// ---- The gate ----

struct GateCase {
  std::string description;
  std::string page;  // the document the webview shows; "" for a URL the webview cannot report
  bool acted_upon;
};

void PrintTo(const GateCase& c, std::ostream* out) {
  *out << c.description;
}

class GateTest : public BridgeTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(GateTest, ActsOnlyForTheApplicationsPages) {
  if (GetParam().page == "launcher") {
    ASSERT_TRUE(webview->navigate(host.local_content_url("/index.html")));
  } else if (GetParam().page.empty()) {
    webview->fail_url("engine gone");
  } else {
    webview->set_url(GetParam().page);
  }
  const auto reply = send("checkForUpdates");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(*reply, json(nullptr));
  EXPECT_EQ(updates.calls.size(), GetParam().acted_upon ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, GateTest,
    ::testing::Values(GateCase{"application page", "https://corvan.example/home", true},
                      GateCase{"application root with query", "https://corvan.example/?a=1#x", true},
                      GateCase{"www alias", "https://www.corvan.example/home", true},
                      GateCase{"default port written out", "https://corvan.example:443/home", true},
                      GateCase{"launcher page", "launcher", false},
                      GateCase{"other origin", "https://evil.example/home", false},
                      GateCase{"look-alike host", "https://corvan.example.evil.example/", false},
                      GateCase{"plain http", "http://corvan.example/home", false},
                      GateCase{"other port", "https://corvan.example:8443/home", false},
                      GateCase{"www alias over http", "http://www.corvan.example/home", false},
                      GateCase{"about:blank", "about:blank", false},
                      GateCase{"data URL", "data:text/html,<p>corvan.example</p>", false},
                      GateCase{"unparsable URL", "not a url", false}, GateCase{"unreadable URL", "", false}),
    [](const ::testing::TestParamInfo<GateCase>& param) { return "case" + std::to_string(param.index); });

TEST_F(GateTest, IgnoresOtherWindows) {
  auto* other = create_window_with_webview("other");
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(other->fake_webview()->navigate(kAppPage));
  const auto reply =
      other->fake_webview()->invoke(host_message_command, {{"kind", "ready"}, {"payload", {}}});
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(*reply, json(nullptr));
  EXPECT_FALSE(shell.page_ready());
  EXPECT_TRUE(updates.calls.empty());
  ASSERT_TRUE(other->fake_webview()->invoke(host_message_command, {{"kind", "restart"}, {"payload", {}}}));
  EXPECT_TRUE(other->fake_webview()->evaluated_scripts().empty());
}

TEST_F(GateTest, ActsOnTheCallingWindow) {
  ASSERT_TRUE(send("badge", {{"count", 2}}));
  ASSERT_TRUE(send("restart"));
  EXPECT_EQ(main->overlay_icon_calls().size(), 1u);
  EXPECT_EQ(page_scripts(), std::vector<std::string>{"window.location.reload()"});
}

// A restart asks the engine to reload the calling page and changes nothing itself: the page stays
// ready until the engine's reload starts (the real reload is shown end to end), and the window stays.
TEST_F(GateTest, RestartOnlyAsksTheEngineToReload) {
  ASSERT_TRUE(send("ready"));
  ASSERT_TRUE(send("restart"));
  EXPECT_EQ(page_scripts(), std::vector<std::string>{std::string(reload_script)});
  EXPECT_TRUE(shell.page_ready());
  EXPECT_FALSE(main->destroyed());
}

TEST_F(GateTest, AHandlerFromTheFactoryIsWhatTheHostRuns) {
  // The registered handler and a direct call behave alike.
  const HostMessageServices services{shell, updates, rules};
  const auto reply =
      handle_host_message(services, json_from(R"({"kind":"installAppUpdate","payload":{}})"), *webview);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(*reply, json(nullptr));
  EXPECT_EQ(updates.calls, std::vector<std::string>{"install_app_update"});
}

}  // namespace
}  // namespace corvan::bridge::testing
