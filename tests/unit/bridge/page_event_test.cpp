#include "bridge/page_event.h"

#include <gtest/gtest.h>

#include <string>

#include "bridge_fixture.h"

namespace corvan::bridge::testing {
namespace {

using nlohmann::json;

struct ScriptCase {
  std::string name;
  json detail;
  std::string expected;
};

class PageEventScriptTest : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(PageEventScriptTest, BuildsTheDispatchScript) {
  EXPECT_EQ(page_event_script(GetParam().name, GetParam().detail), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, PageEventScriptTest,
    ::testing::Values(
        // The auth-callback detail: code before state, the name with its double quotes.
        ScriptCase{
            "corvanhost:auth-callback", json{{"state", "S"}, {"code", "C"}},
            R"(window.dispatchEvent(new CustomEvent("corvanhost:auth-callback", { detail: {"code":"C","state":"S"} }));)"},
        // The shell's objects: compact, members in byte-wise ascending order (capitals before lower case).
        ScriptCase{
            "corvanhost:app-update",
            json{{"userInitiated", false},
                 {"state", "checking"},
                 {"currentVersion", "1.0.0"},
                 {"currentBuild", 10000},
                 {"Zeta", nullptr}},
            R"(window.dispatchEvent(new CustomEvent("corvanhost:app-update", { detail: {"Zeta":null,"currentBuild":10000,"currentVersion":"1.0.0","state":"checking","userInitiated":false} }));)"},
        ScriptCase{
            "x", json{{"notes", json::array({"a", "b"})}, {"progress", 0.5}},
            R"(window.dispatchEvent(new CustomEvent("x", { detail: {"notes":["a","b"],"progress":0.5} }));)"},
        ScriptCase{"x", nullptr, R"(window.dispatchEvent(new CustomEvent("x", { detail: null }));)"},
        // Escapes in the name and the detail; non-ASCII stays UTF-8.
        ScriptCase{"a\"b\\c\n", json{{"t", "</script>\u00e9\x01"}},
                   "window.dispatchEvent(new CustomEvent(\"a\\\"b\\\\c\\n\", { detail: "
                   "{\"t\":\"</script>\u00e9\\u0001\"} }));"},
        // A stray byte never breaks the script: it becomes U+FFFD.
        ScriptCase{"bad\xff", json{{"v", std::string("\xc3")}},
                   "window.dispatchEvent(new CustomEvent(\"bad\xef\xbf\xbd\", { detail: "
                   "{\"v\":\"\xef\xbf\xbd\"} }));"}));

class EmitPageEventTest : public BridgeTest {};

TEST_F(EmitPageEventTest, QueuesTheScriptForTheMainLoop) {
  webview->clear_calls();
  emit_page_event(host, "corvanhost:app-update", json{{"state", "checking"}});
  EXPECT_TRUE(webview->evaluated_scripts().empty()) << "evaluated before the main loop ran";
  EXPECT_EQ(host.pending_posts(), 1u);
  EXPECT_EQ(page_scripts(), std::vector<std::string>{
                                page_event_script("corvanhost:app-update", json{{"state", "checking"}})});
}

TEST_F(EmitPageEventTest, KeepsTheOrderOfEmission) {
  webview->clear_calls();
  for (int i = 0; i < 5; ++i) emit_page_event(host, "e", json{{"n", i}});
  const auto& scripts = page_scripts();
  ASSERT_EQ(scripts.size(), 5u);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(scripts[static_cast<std::size_t>(i)], page_event_script("e", json{{"n", i}}));
}

TEST_F(EmitPageEventTest, GoesToTheMainWindowOnly) {
  auto* other = create_window_with_webview("other");
  ASSERT_NE(other, nullptr);
  webview->clear_calls();
  emit_page_event(host, "e", json::object());
  host.run_until_idle();
  EXPECT_EQ(webview->evaluated_scripts().size(), 1u);
  EXPECT_TRUE(other->fake_webview()->evaluated_scripts().empty());
}

TEST_F(EmitPageEventTest, IsDroppedWithoutAMainWindow) {
  auto* other = create_window_with_webview("other");
  ASSERT_NE(other, nullptr);
  main->user_close();
  emit_page_event(host, "e", json::object());
  EXPECT_EQ(host.run_until_idle(), 1u);
  EXPECT_TRUE(other->fake_webview()->evaluated_scripts().empty());
}

TEST_F(EmitPageEventTest, LooksUpTheWindowWhenTheTaskRuns) {
  // Emitted while the window existed, run after it closed: dropped, not evaluated on a dead webview.
  auto* other = create_window_with_webview("other");
  ASSERT_NE(other, nullptr);
  emit_page_event(host, "e", json::object());
  main->user_close();
  EXPECT_EQ(host.run_until_idle(), 1u);
  EXPECT_TRUE(other->fake_webview()->evaluated_scripts().empty());
}

TEST(EmitPageEventWithoutWebview, IsDropped) {
  host::fake::FakeHost host;
  ASSERT_TRUE(host.create_window(host::WindowOptions{.label = "main"}));
  emit_page_event(host, "e", json::object());
  EXPECT_EQ(host.run_until_idle(), 1u);
  EXPECT_EQ(host.window("main")->fake_webview(), nullptr);
}

}  // namespace
}  // namespace corvan::bridge::testing
