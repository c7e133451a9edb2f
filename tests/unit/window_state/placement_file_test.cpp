#include "window_state/placement_file.h"

#include <gtest/gtest.h>

#include <string>

namespace corvan::window_state {
namespace {

constexpr WindowPlacement example{.width = 1280,
                                  .height = 820,
                                  .x = 100,
                                  .y = 80,
                                  .prev_x = 100,
                                  .prev_y = 80,
                                  .maximized = false,
                                  .visible = true,
                                  .decorated = true,
                                  .fullscreen = false};

const std::string example_text = R"({
  "main": {
    "width": 1280,
    "height": 820,
    "x": 100,
    "y": 80,
    "prev_x": 100,
    "prev_y": 80,
    "maximized": false,
    "visible": true,
    "decorated": true,
    "fullscreen": false
  }
})";

TEST(PlacementFileText, MatchesTheFormatByteForByte) {
  EXPECT_EQ(placement_file_text({{"main", example}}), example_text);
}

TEST(PlacementFileText, WritesNegativePositionsAndEveryFlag) {
  const WindowPlacement placement{.width = 4294967295u,
                                  .height = 1,
                                  .x = -2147483647 - 1,
                                  .y = -5,
                                  .prev_x = 2147483647,
                                  .prev_y = 0,
                                  .maximized = true,
                                  .visible = false,
                                  .decorated = false,
                                  .fullscreen = true};
  EXPECT_EQ(placement_file_text({{"main", placement}}), R"({
  "main": {
    "width": 4294967295,
    "height": 1,
    "x": -2147483648,
    "y": -5,
    "prev_x": 2147483647,
    "prev_y": 0,
    "maximized": true,
    "visible": false,
    "decorated": false,
    "fullscreen": true
  }
})");
}

TEST(PlacementFileText, SeveralWindowsInLabelOrderAndNoneAsEmptyObject) {
  const std::string text = placement_file_text({{"second", example}, {"main", example}});
  EXPECT_LT(text.find("\"main\""), text.find("\"second\""));
  EXPECT_NE(text.find("  },\n  \"second\": {\n"), std::string::npos);
  EXPECT_EQ(placement_file_text({}), "{}");
}

TEST(ReadPlacementFile, ReadsWhatIsWritten) {
  const auto placements = read_placement_file(example_text);
  ASSERT_TRUE(placements.has_value());
  ASSERT_EQ(placements->size(), 1u);
  EXPECT_EQ(placements->at("main"), example);

  const PlacementMap several{{"a", example}, {"b", WindowPlacement{.width = 3, .x = -9, .fullscreen = true}}};
  EXPECT_EQ(read_placement_file(placement_file_text(several)), several);
}

TEST(ReadPlacementFile, EveryTruncationOfAFileIsUnreadable) {
  for (std::size_t length = 0; length + 1 < example_text.size(); ++length) {
    EXPECT_FALSE(read_placement_file(example_text.substr(0, length)).has_value()) << length;
  }
}

// A state with one member changed; the rest as in the example.
std::string state_with(const std::string& replaced, const std::string& replacement) {
  std::string text = example_text;
  const auto at = text.find(replaced);
  EXPECT_NE(at, std::string::npos) << replaced;
  text.replace(at, replaced.size(), replacement);
  return text;
}

struct ReadCase {
  const char* name;
  std::string text;
  bool readable;
};

class ReadPlacementCases : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadPlacementCases, AllMembersWithTheirTypesAndRanges) {
  EXPECT_EQ(read_placement_file(GetParam().text).has_value(), GetParam().readable) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadPlacementCases,
    ::testing::Values(
        ReadCase{"empty_object", "{}", true},
        ReadCase{
            "compact_form",
            R"({"main":{"width":1,"height":2,"x":3,"y":4,"prev_x":5,"prev_y":6,"maximized":true,"visible":false,"decorated":true,"fullscreen":false}})",
            true},
        ReadCase{
            "members_in_any_order",
            R"({"main":{"fullscreen":false,"decorated":true,"visible":true,"maximized":false,"prev_y":0,"prev_x":0,"y":0,"x":0,"height":0,"width":0}})",
            true},
        ReadCase{"other_members_ignored", state_with("\"width\": 1280,", "\"width\": 1280, \"extra\": [1],"),
                 true},
        ReadCase{"largest_width", state_with("1280", "4294967295"), true},
        ReadCase{"smallest_x", state_with("\"x\": 100", "\"x\": -2147483648"), true},
        ReadCase{"not_json", "not json", false}, ReadCase{"empty_text", "", false},
        ReadCase{"array", "[]", false}, ReadCase{"state_not_object", R"({"main": 1})", false},
        ReadCase{"lacks_fullscreen", state_with(",\n    \"fullscreen\": false", ""), false},
        ReadCase{"lacks_prev_x", state_with("\"prev_x\": 100,", ""), false},
        ReadCase{"negative_width", state_with("1280", "-1"), false},
        ReadCase{"width_past_u32", state_with("1280", "4294967296"), false},
        ReadCase{"width_as_float", state_with("1280", "1280.0"), false},
        ReadCase{"width_with_exponent", state_with("1280", "1e3"), false},
        ReadCase{"width_as_string", state_with("1280", "\"1280\""), false},
        ReadCase{"x_past_i32", state_with("\"x\": 100", "\"x\": 2147483648"), false},
        ReadCase{"x_below_i32", state_with("\"x\": 100", "\"x\": -2147483649"), false},
        ReadCase{"flag_as_number", state_with("\"maximized\": false", "\"maximized\": 0"), false},
        ReadCase{"flag_as_null", state_with("\"visible\": true", "\"visible\": null"), false},
        ReadCase{
            "one_bad_state_spoils_all",
            R"({"main":{"width":1,"height":2,"x":3,"y":4,"prev_x":5,"prev_y":6,"maximized":true,"visible":false,"decorated":true,"fullscreen":false},"other":{}})",
            false},
        ReadCase{"text_after_object", example_text + "x", false}),
    [](const auto& test_param) { return std::string(test_param.param.name); });

}  // namespace
}  // namespace corvan::window_state
