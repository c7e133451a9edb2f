// Release notes split into display lines.
#include "updater/release_notes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvan::updater {
namespace {

struct NotesCase {
  const char* name;
  std::string notes;
  std::vector<std::string> lines;
};

class ReleaseNoteLines : public ::testing::TestWithParam<NotesCase> {};

TEST_P(ReleaseNoteLines, SplitTrimAndDropMarkers) {
  EXPECT_EQ(release_note_lines(GetParam().notes), GetParam().lines);
}

const NotesCase kNotesCases[] = {
    {"crlf_and_bullets",
     "- First\r\n\r\n* Second\r\n\xE2\x80\xA2  Third  \r\n",
     {"First", "Second", "Third"}},
    {"only_dashes", "---", {}},
    {"empty", "", {}},
    {"only_line_feeds", "\n\n\n", {}},
    {"plain_lines_keep_order", "b\na\nc", {"b", "a", "c"}},
    {"no_final_line_feed", "one\ntwo", {"one", "two"}},
    {"every_leading_marker_goes", "-*\xE2\x80\xA2-x", {"x"}},
    {"markers_after_white_space_go", "   * item", {"item"}},
    // Only one round: markers after the space that followed the first markers stay.
    {"one_round_only", "- - nested", {"- nested"}},
    {"inner_markers_stay", "a - b * c", {"a - b * c"}},
    {"trailing_markers_stay", "done -", {"done -"}},
    {"tabs_and_vertical_space", "\t\v\f item \t", {"item"}},
    {"unicode_spaces", "\xE3\x80\x80\xC2\xA0item\xE2\x80\x83\xE2\x80\xA8", {"item"}},
    {"next_line_and_line_separator", "\xC2\x85x\xE2\x80\xA9", {"x"}},
    {"space_between_marker_and_text", "\xE2\x80\xA2\xE3\x80\x80text", {"text"}},
    {"lone_carriage_return_is_white_space", "a\rb\r", {"a\rb"}},
    {"non_space_unicode_kept",
     "\xE2\x80\x8B"
     "zero-width",
     {"\xE2\x80\x8B"
      "zero-width"}},
    {"chinese_text", "- 修复了登录问题\r\n- 更快的启动", {"修复了登录问题", "更快的启动"}},
    {"invalid_utf8_is_not_space", "\xFF x \xC2", {"\xFF x \xC2"}},
    {"marker_only_lines_dropped", "*\n-\n\xE2\x80\xA2\nreal", {"real"}},
};

INSTANTIATE_TEST_SUITE_P(Table, ReleaseNoteLines, ::testing::ValuesIn(kNotesCases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace corvan::updater
