#include "platform/common/main_frame_script.h"

#include <gtest/gtest.h>

#include <string>

namespace corvan::host {
namespace {

constexpr std::string_view guard_opening = "if (window === window.top) {\n";

class MainFrameScript : public testing::TestWithParam<std::string> {};

// The script runs inside the guard, byte for byte, on lines of its own, and nothing follows the
// guard's closing brace but a line break.
TEST_P(MainFrameScript, WrapsTheScriptUnchangedInTheGuard) {
  const std::string& script = GetParam();
  const std::string wrapped = main_frame_only(script);
  const std::size_t opening = wrapped.find(guard_opening);
  ASSERT_NE(opening, std::string::npos) << wrapped;
  const std::size_t body = opening + guard_opening.size();
  ASSERT_GE(wrapped.size(), body + script.size() + 3);
  EXPECT_EQ(wrapped.substr(body, script.size()), script);
  EXPECT_EQ(wrapped.substr(body + script.size()), "\n}\n");
  EXPECT_EQ(wrapped.find(main_frame_script_marker, 0) == std::string::npos,
            script.find(main_frame_script_marker) == std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, MainFrameScript,
                         testing::Values("(() => { window.a = 1; })();",
                                         // A final line comment must not swallow the closing brace.
                                         "window.b = 2; // trailing comment", "", "line one\nline two\n",
                                         // The marker inside a script is the script's own text.
                                         "const marker = '/*@corvan-main-frame-script@*/';"));

TEST(MainFrameScript, GuardComesBeforeAnyOfTheScript) {
  const std::string wrapped = main_frame_only("window.c = 3;");
  EXPECT_LT(wrapped.find("window === window.top"), wrapped.find("window.c = 3;"));
  // Only comments may stand before the guard.
  const std::string before = wrapped.substr(0, wrapped.find(guard_opening));
  for (std::size_t line = 0; line < before.size();) {
    const std::size_t end = before.find('\n', line);
    EXPECT_TRUE(before.compare(line, 2, "//") == 0) << before.substr(line, end - line);
    line = end == std::string::npos ? before.size() : end + 1;
  }
}

}  // namespace
}  // namespace corvan::host
