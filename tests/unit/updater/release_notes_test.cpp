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

TEST(UnicodeWhiteSpace, ExactlyTheWhiteSpaceProperty) {
  for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005, 0x200A, 0x2028,
                     0x2029, 0x202F, 0x205F, 0x3000}) {
    EXPECT_TRUE(is_unicode_white_space(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c :
       {0x00, 0x08, 0x0E, 0x1F, 0x21, 0x84, 0x86, 0x180E, 0x200B, 0x200C, 0x2060, 0xFEFF, 0x3001}) {
    EXPECT_FALSE(is_unicode_white_space(c)) << static_cast<unsigned>(c);
  }
}

TEST(UnicodeWhiteSpace, TrimLeavesInnerSpace) {
  EXPECT_EQ(trim_unicode_white_space("  a  b  "), "a  b");
  EXPECT_EQ(trim_unicode_white_space("\xE2\x80\x80"), "");
  EXPECT_EQ(trim_unicode_white_space(""), "");
  // A truncated sequence at the end is kept as it is.
  EXPECT_EQ(trim_unicode_white_space("a \xE2\x80"), "a \xE2\x80");
}

}  // namespace
}  // namespace corvan::updater
