/*
 * Tests the window placement code against a fake host. A parameterised corner test fixes which
 * placements count as touching a monitor. The restore tests check the order of window operations
 * that restore_window issues from a cached placement, and that it stops at the first failure. The
 * event and refresh tests check which events and window states change a cache entry. The file
 * tests cover the state file path, saving, loading and a full restart through WindowStateKeeper.
 * The WindowStateTest fixture shares one FakeHost, with two side-by-side monitors, and one
 * PlacementCache per test.
 */
#include "window_state/window_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/fake_host.h"
#include "temp_dir.h"
#include "window_state/placement_file.h"

namespace corvan::window_state {
namespace {

using host::Monitor;
using host::PhysicalPosition;
using host::PhysicalSize;
using host::fake::FakeHost;
using host::fake::FakeWindow;
using host::fake::WindowOperation;
using testing::TempDir;
using Ops = std::vector<WindowOperation>;

// The two monitors touch with no gap: primary spans x 0 to 1919, and right_of_it starts at x 1920
// and spans to 3199, with y 0 to 1023.
const Monitor primary{.name = "primary", .position = {0, 0}, .size = {1920, 1080}, .scale_factor = 1.0};
const Monitor right_of_it{.name = "right", .position = {1920, 0}, .size = {1280, 1024}, .scale_factor = 1.0};

struct CornerCase {
  const char* name;
  WindowPlacement placement;
  bool on_primary;
};

class CornerTest : public ::testing::TestWithParam<CornerCase> {};

// A corner is on the monitor when each of its coordinates is at least the left or top edge and
// below left plus width or top plus height. The right and bottom corners are x + width and y +
// height, so x = -100 with width 100 puts a corner at 0, which counts, while x = -101 puts it at
// -1, which does not.
TEST_P(CornerTest, LeftAndTopInclusiveRightAndBottomExclusive) {
  EXPECT_EQ(has_corner_on(GetParam().placement, primary), GetParam().on_primary);
}

// The last case adds width 4294967295 to x 2147483647, a sum beyond the 32-bit range, and pins
// has_corner_on to false for it; the "covers" case has corners at x -10 or 3990 and y -10 or 2990,
// none of them inside 1920 by 1080.
INSTANTIATE_TEST_SUITE_P(
    Cases, CornerTest,
    ::testing::Values(
        CornerCase{"inside", {.width = 100, .height = 100, .x = 10, .y = 10}, true},
        CornerCase{"top_left_on_origin", {.width = 100, .height = 100, .x = 0, .y = 0}, true},
        CornerCase{"starts_at_right_edge", {.width = 100, .height = 100, .x = 1920, .y = 0}, false},
        CornerCase{"starts_at_bottom_edge", {.width = 100, .height = 100, .x = 0, .y = 1080}, false},
        CornerCase{"right_corner_on_left_edge", {.width = 100, .height = 100, .x = -100, .y = 0}, true},
        CornerCase{"bottom_corner_on_top_edge", {.width = 100, .height = 100, .x = 0, .y = -100}, true},
        CornerCase{"one_pixel_left_of_it", {.width = 100, .height = 100, .x = -101, .y = 0}, false},
        CornerCase{"bottom_right_corner_only", {.width = 100, .height = 100, .x = -50, .y = -50}, true},
        CornerCase{
            "covers_it_with_no_corner_on_it", {.width = 4000, .height = 3000, .x = -10, .y = -10}, false},
        CornerCase{"far_away", {.width = 100, .height = 100, .x = 5000, .y = 5000}, false},
        CornerCase{
            "no_wrap_at_32_bits", {.width = 4294967295u, .height = 10, .x = 2147483647, .y = 0}, false}),
    [](const auto& test_param) { return std::string(test_param.param.name); });

// At x 1900, the right corner lands at 2000, inside 1920 to 3199, so the first placement counts;
// at x 3200 the left corner is already at the exclusive right edge 1920 + 1280, and the right
// corner is further out.
TEST(CornerTest, MonitorAwayFromTheOrigin) {
  EXPECT_TRUE(has_corner_on({.width = 100, .height = 100, .x = 1900, .y = 10}, right_of_it));
  EXPECT_FALSE(has_corner_on({.width = 100, .height = 100, .x = 3200, .y = 10}, right_of_it));
}

class WindowStateTest : public ::testing::Test {
 protected:
  // Both monitors are attached before every test, so restore checks saved rectangles against both
  // of them.
  WindowStateTest() { host_.set_monitors({primary, right_of_it}); }

  // The window is created at 1280 by 820 under the given label, and its recorded calls are
  // cleared, so expectations list only what restore_window or later events do.
  FakeWindow& new_window(std::string label = "main") {
    auto created = host_.create_window({.label = std::move(label), .inner_size = {1280, 820}});
    EXPECT_TRUE(created.has_value());
    auto& window = *host_.window((*created)->label());
    window.clear_calls();
    return window;
  }

  FakeHost host_;
  PlacementCache cache_;
};

// The previous position differs from the current one, so a test can tell which pair restore used.
constexpr WindowPlacement saved_normal{.width = 1000,
                                       .height = 700,
                                       .x = 100,
                                       .y = 80,
                                       .prev_x = 90,
                                       .prev_y = 70,
                                       .maximized = false,
                                       .visible = true,
                                       .decorated = true,
                                       .fullscreen = false};

// With no entry, restore only shows and focuses the window, and records its created size and
// current outer position; the previous position stays 0, 0.
TEST_F(WindowStateTest, NoSavedStateRecordsTheWindowAsCreatedAndShowsIt) {
  FakeWindow& window = new_window();
  window.state().outer_position = {320, 130};
  ASSERT_TRUE(restore_window(host_, window, cache_).has_value());
  EXPECT_EQ(window.calls(), (Ops{WindowOperation::show, WindowOperation::set_focus}));
  EXPECT_EQ(cache_.get("main"),
            (WindowPlacement{.width = 1280, .height = 820, .x = 320, .y = 130, .prev_x = 0, .prev_y = 0}));
}

// An entry equal to default_placement is handled like no entry: it is replaced by the created
// window's width of 1280.
TEST_F(WindowStateTest, DefaultSavedStateCountsAsNone) {
  cache_.set("main", default_placement);
  FakeWindow& window = new_window();
  ASSERT_TRUE(restore_window(host_, window, cache_).has_value());
  EXPECT_EQ(window.calls(), (Ops{WindowOperation::show, WindowOperation::set_focus}));
  EXPECT_EQ(cache_.get("main")->width, 1280u);
}

// For a normal placement, decorations come first, then position and inner size, then fullscreen,
// and show and focus come last; there is no maximize call because maximized is false.
TEST_F(WindowStateTest, SavedStateIsAppliedInOrder) {
  cache_.set("main", saved_normal);
  FakeWindow& window = new_window();
  ASSERT_TRUE(restore_window(host_, window, cache_).has_value());
  EXPECT_EQ(window.calls(), (Ops{WindowOperation::set_decorated, WindowOperation::set_outer_position,
                                 WindowOperation::set_inner_size, WindowOperation::set_fullscreen,
                                 WindowOperation::show, WindowOperation::set_focus}));
  EXPECT_EQ(window.state().outer_position, (PhysicalPosition{100, 80}));
  EXPECT_EQ(window.state().inner_size, (PhysicalSize{1000, 700}));
  EXPECT_FALSE(window.state().maximized);
  EXPECT_EQ(cache_.get("main"), saved_normal) << "restoring changes nothing in the cache";
}

// A maximised entry places the window at prev_x, prev_y (90, 70), not at x, y (0, 0). It then
// applies the normal size and maximises before setting fullscreen.
TEST_F(WindowStateTest, MaximisedStateGoesToThePlaceBeforeMaximisingThenMaximises) {
  WindowPlacement saved = saved_normal;
  saved.maximized = true;
  saved.x = 0;
  saved.y = 0;
  cache_.set("main", saved);
  FakeWindow& window = new_window();
  ASSERT_TRUE(restore_window(host_, window, cache_).has_value());
  EXPECT_EQ(window.calls(),
            (Ops{WindowOperation::set_decorated, WindowOperation::set_outer_position,
                 WindowOperation::set_inner_size, WindowOperation::maximize, WindowOperation::set_fullscreen,
                 WindowOperation::show, WindowOperation::set_focus}));
  EXPECT_EQ(window.state().outer_position, (PhysicalPosition{90, 70}));
  EXPECT_EQ(window.state().inner_size, (PhysicalSize{1000, 700}));
  EXPECT_TRUE(window.state().maximized);
}

struct MaximisedRestoreCase {
  const char* name;
  std::int32_t prev_x;
  std::int32_t prev_y;
  bool placed;
};

class MaximisedRestoreTest : public WindowStateTest,
                             public ::testing::WithParamInterface<MaximisedRestoreCase> {};

// The maximised window's own rectangle lies on the primary monitor; where it goes back to must reach
// an attached monitor as well, or the window keeps the position it was created at.
TEST_P(MaximisedRestoreTest, PositionBeforeMaximisingMustReachAMonitor) {
  WindowPlacement saved = saved_normal;
  saved.maximized = true;
  saved.x = 0;
  saved.y = 0;
  saved.prev_x = GetParam().prev_x;
  saved.prev_y = GetParam().prev_y;
  cache_.set("main", saved);
  FakeWindow& window = new_window();
  // A distinct starting position lets the cases that are not placed be seen as keeping it.
  window.state().outer_position = {320, 130};
  ASSERT_TRUE(restore_window(host_, window, cache_).has_value());
  const PhysicalPosition expected =
      GetParam().placed ? PhysicalPosition{GetParam().prev_x, GetParam().prev_y} : PhysicalPosition{320, 130};
  EXPECT_EQ(window.state().outer_position, expected);
  EXPECT_EQ(window.state().inner_size, (PhysicalSize{1000, 700}));
  EXPECT_TRUE(window.state().maximized);
}

// With the saved size 1000 by 700, a previous position of (-999, -699) puts only the bottom-right
// corner on the screen, at (1, 1), and that still counts. A position of (90, -5000) gives a bottom
// edge of -4300, and x = 9000 lies past 3199, so neither reaches a monitor.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaximisedRestoreTest,
    ::testing::Values(MaximisedRestoreCase{"on_the_primary_monitor", 90, 70, true},
                      MaximisedRestoreCase{"on_the_second_monitor", 2500, 300, true},
                      MaximisedRestoreCase{"far_right_of_every_monitor", 9000, 70, false},
                      MaximisedRestoreCase{"far_above_every_monitor", 90, -5000, false},
                      MaximisedRestoreCase{"only_its_bottom_right_corner_on_screen", -999, -699, true}),
    [](const auto& test_param) { return std::string(test_param.param.name); });

// At x 5000 with width 1000, the corners sit at 5000 and 6000, both past 3199. The position is
// skipped, but the inner size is still applied.
TEST_F(WindowStateTest, RectangleOnNoAttachedMonitorKeepsThePositionButTakesTheSize) {
  WindowPlacement saved = saved_normal;
  saved.x = 5000;
  saved.y = 100;
  cache_.set("main", saved);
  FakeWindow& window = new_window();
  window.state().outer_position = {320, 130};
  ASSERT_TRUE(restore_window(host_, window, cache_).has_value());
  EXPECT_EQ(window.state().outer_position, (PhysicalPosition{320, 130}));
  EXPECT_EQ(window.state().inner_size, (PhysicalSize{1000, 700}));
}

// x 2000 lies on right_of_it (1920 to 3199), so the position is applied even though it falls
// outside primary.
TEST_F(WindowStateTest, SecondMonitorCountsToo) {
  WindowPlacement saved = saved_normal;
  saved.x = 2000;
  cache_.set("main", saved);
  FakeWindow& window = new_window();
  ASSERT_TRUE(restore_window(host_, window, cache_).has_value());
  EXPECT_EQ(window.state().outer_position, (PhysicalPosition{2000, 80}));
}

// With visible false, restore ends after fullscreen, with no show or focus; decorations and
// fullscreen are still applied.
TEST_F(WindowStateTest, HiddenStateIsNotShown) {
  WindowPlacement saved = saved_normal;
  saved.visible = false;
  saved.decorated = false;
  saved.fullscreen = true;
  cache_.set("main", saved);
  FakeWindow& window = new_window();
  ASSERT_TRUE(restore_window(host_, window, cache_).has_value());
  EXPECT_EQ(window.calls(), (Ops{WindowOperation::set_decorated, WindowOperation::set_outer_position,
                                 WindowOperation::set_inner_size, WindowOperation::set_fullscreen}));
  EXPECT_FALSE(window.state().decorated);
  EXPECT_TRUE(window.state().fullscreen);
}

// With set_inner_size refused, nothing after it runs: neither maximize nor show appears in the
// recorded calls.
TEST_F(WindowStateTest, FirstFailingOperationEndsTheRestore) {
  WindowPlacement saved = saved_normal;
  saved.maximized = true;
  cache_.set("main", saved);
  FakeWindow& window = new_window();
  window.fail(WindowOperation::set_inner_size, "refused");
  EXPECT_FALSE(restore_window(host_, window, cache_).has_value());
  EXPECT_EQ(window.calls(), (Ops{WindowOperation::set_decorated, WindowOperation::set_outer_position,
                                 WindowOperation::set_inner_size}));
}

// Only set_decorated runs, so the monitors are read after decorations and before any positioning;
// a failed read fails the whole restore.
TEST_F(WindowStateTest, MonitorsThatCannotBeReadEndTheRestore) {
  cache_.set("main", saved_normal);
  host_.fail_monitors("no display");
  FakeWindow& window = new_window();
  EXPECT_FALSE(restore_window(host_, window, cache_).has_value());
  EXPECT_EQ(window.calls(), Ops{WindowOperation::set_decorated});
}

// Each move shifts the stored position into prev_x and prev_y. After (300, 200) and then (0, 0),
// the entry holds position 0, 0 and previous 300, 200.
TEST_F(WindowStateTest, MovesKeepThePreviousPosition) {
  cache_.set("main", saved_normal);
  FakeWindow& window = new_window();
  handle_window_event(cache_, window, host::WindowMoved{{300, 200}});
  handle_window_event(cache_, window, host::WindowMoved{{0, 0}});
  const auto placement = cache_.get("main");
  EXPECT_EQ((std::pair{placement->x, placement->y}), (std::pair{0, 0}));
  EXPECT_EQ((std::pair{placement->prev_x, placement->prev_y}), (std::pair{300, 200}));
}

struct EventCase {
  const char* name;
  bool minimized;
  bool maximized;
  host::WindowEvent event;
  WindowPlacement expected;
};

class WindowEventCases : public WindowStateTest, public ::testing::WithParamInterface<EventCase> {};

// minimized and maximized are set on the fake window's state before the event, so the handler sees
// the window in that state.
TEST_P(WindowEventCases, ChangeTheEntryOnlyWhenTheWindowIsNormal) {
  cache_.set("main", saved_normal);
  FakeWindow& window = new_window();
  window.state().minimized = GetParam().minimized;
  window.state().maximized = GetParam().maximized;
  handle_window_event(cache_, window, GetParam().event);
  EXPECT_EQ(cache_.get("main"), GetParam().expected);
}

// Copies the placement, applies the change, and returns the copy, so expected values read as small
// edits of saved_normal.
WindowPlacement with(WindowPlacement placement, auto change) {
  change(placement);
  return placement;
}

// Moves are recorded while the window is normal or maximised, with the old 100, 80 moving into the
// previous position. They are ignored while it is minimised, as with the -32000 position. Resizes
// are recorded only when the window is neither maximised nor minimised.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowEventCases,
    ::testing::Values(
        EventCase{"moved", false, false, host::WindowMoved{{5, 6}},
                  with(saved_normal, [](auto& p) { p.prev_x = 100, p.prev_y = 80, p.x = 5, p.y = 6; })},
        EventCase{"moved_while_maximised_recorded", false, true, host::WindowMoved{{0, 0}},
                  with(saved_normal, [](auto& p) { p.prev_x = 100, p.prev_y = 80, p.x = 0, p.y = 0; })},
        EventCase{"moved_while_minimised_ignored", true, false, host::WindowMoved{{-32000, -32000}},
                  saved_normal},
        EventCase{"resized", false, false, host::WindowResized{{800, 600}},
                  with(saved_normal, [](auto& p) { p.width = 800, p.height = 600; })},
        EventCase{"resized_while_maximised_ignored", false, true, host::WindowResized{{1920, 1050}},
                  saved_normal},
        EventCase{"resized_while_minimised_ignored", true, false, host::WindowResized{{0, 0}}, saved_normal}),
    [](const auto& test_param) { return std::string(test_param.param.name); });

// A close request copies the window's size, position and fullscreen flag into the entry. Unlike a
// move, it leaves prev_x and prev_y at the saved 90, 70.
TEST_F(WindowStateTest, CloseRequestRefreshesFromTheWindow) {
  cache_.set("main", saved_normal);
  FakeWindow& window = new_window();
  window.state().inner_size = {1111, 777};
  window.state().outer_position = {12, 34};
  window.state().fullscreen = true;
  handle_window_event(cache_, window, host::WindowCloseRequested{});
  EXPECT_EQ(cache_.get("main"), with(saved_normal, [](auto& p) {
              p.width = 1111, p.height = 777, p.x = 12, p.y = 34, p.fullscreen = true;
            }));
}

// Events for a label with no entry do not create one.
TEST_F(WindowStateTest, EventsOfAWindowWithoutEntryChangeNothing) {
  FakeWindow& window = new_window("other");
  handle_window_event(cache_, window, host::WindowMoved{{1, 2}});
  handle_window_event(cache_, window, host::WindowResized{{3, 4}});
  handle_window_event(cache_, window, host::WindowCloseRequested{});
  EXPECT_FALSE(cache_.get("other").has_value());
}

struct RefreshCase {
  const char* name;
  bool maximized;
  bool minimized;
  PhysicalSize size;
  WindowPlacement expected;
};

class RefreshCases : public WindowStateTest, public ::testing::WithParamInterface<RefreshCase> {};

// Each case starts from position -8, -8 and a hidden window, so the expectations show which of
// these refresh_placement copies.
TEST_P(RefreshCases, KeepsTheNormalSizeAndPlace) {
  FakeWindow& window = new_window();
  window.state().maximized = GetParam().maximized;
  window.state().minimized = GetParam().minimized;
  window.state().inner_size = GetParam().size;
  window.state().outer_position = {-8, -8};
  window.state().visible = false;
  WindowPlacement placement = saved_normal;
  ASSERT_TRUE(refresh_placement(window, placement).has_value());
  EXPECT_EQ(placement, GetParam().expected);
}

// When maximised, only the maximized and visible flags change, and the 1920 by 1050 size and the
// -8 position are dropped. When minimised, only visible changes. A zero width or height drops the
// size but still stores the position.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefreshCases,
    ::testing::Values(
        RefreshCase{
            "normal",
            false,
            false,
            {640, 480},
            with(saved_normal,
                 [](auto& p) { p.width = 640, p.height = 480, p.x = -8, p.y = -8, p.visible = false; })},
        RefreshCase{"maximised",
                    true,
                    false,
                    {1920, 1050},
                    with(saved_normal, [](auto& p) { p.maximized = true, p.visible = false; })},
        RefreshCase{"minimised", false, true, {0, 0}, with(saved_normal, [](auto& p) { p.visible = false; })},
        RefreshCase{"zero_width_not_stored",
                    false,
                    false,
                    {0, 480},
                    with(saved_normal, [](auto& p) { p.x = -8, p.y = -8, p.visible = false; })},
        RefreshCase{"zero_height_not_stored",
                    false,
                    false,
                    {640, 0},
                    with(saved_normal, [](auto& p) { p.x = -8, p.y = -8, p.visible = false; })}),
    [](const auto& test_param) { return std::string(test_param.param.name); });

// A failed is_minimized query makes refresh fail.
TEST_F(WindowStateTest, RefreshStopsAtAFailingQuery) {
  FakeWindow& window = new_window();
  window.fail(WindowOperation::is_minimized, "gone");
  WindowPlacement placement = saved_normal;
  EXPECT_FALSE(refresh_placement(window, placement).has_value());
}

class WindowStateFiles : public WindowStateTest {
 protected:
  // The identifier folder sits under the test's temporary config folder.
  std::filesystem::path state_file() const {
    return state_file_path(dir_ / "config", "example.corvan.windows");
  }
  TempDir dir_;
};

// The path is the config folder, then the identifier folder, then the fixed name
// .window-state.json.
TEST_F(WindowStateFiles, StateFileLivesInTheIdentifierFolder) {
  EXPECT_EQ(state_file_path("/home/u/.config", "example.corvan.windows"),
            "/home/u/.config/example.corvan.windows/.window-state.json");
}

// Three cases give an empty map: a missing file, JSON whose only entry has just a width, and a
// directory standing at the file's path.
TEST_F(WindowStateFiles, MissingUnreadableOrMalformedFilesGiveNoPlacements) {
  EXPECT_TRUE(load_placements(state_file()).empty());
  dir_.write("config/example.corvan.windows/.window-state.json", "{\"main\": {\"width\": 1}}");
  EXPECT_TRUE(load_placements(state_file()).empty());
  std::filesystem::remove(state_file());
  std::filesystem::create_directories(state_file());
  EXPECT_TRUE(load_placements(state_file()).empty());
}

// The "main" entry is refreshed from its live window. The "gone" entry has no window and is
// written as cached. The file text must equal placement_file_text of the expected map and must
// load back to it.
TEST_F(WindowStateFiles, SaveRefreshesLiveWindowsAndWritesTheWholeCache) {
  cache_.set("main", saved_normal);
  cache_.set("gone", saved_normal);
  FakeWindow& window = new_window();
  window.state().inner_size = {1500, 900};
  window.state().outer_position = {40, 50};
  ASSERT_TRUE(save_placements(host_, cache_, state_file()).has_value());
  PlacementMap expected{
      {"main", with(saved_normal, [](auto& p) { p.width = 1500, p.height = 900, p.x = 40, p.y = 50; })},
      {"gone", saved_normal}};
  EXPECT_EQ(dir_.read(std::filesystem::relative(state_file(), dir_.path())), placement_file_text(expected));
  EXPECT_EQ(load_placements(state_file()), expected);
}

// Afterwards, the parent folder must hold exactly one entry, the old directory, so a failed save
// leaves behind no other file.
TEST_F(WindowStateFiles, FailedSaveLeavesTheOldFileAndNoTemporaryFile) {
  // A folder that holds something, in the file's place: it cannot be replaced by a file.
  dir_.write("config/example.corvan.windows/.window-state.json/keep", "old");
  cache_.set("main", saved_normal);
  EXPECT_FALSE(save_placements(host_, cache_, state_file()).has_value());
  EXPECT_EQ(dir_.read("config/example.corvan.windows/.window-state.json/keep"), "old");
  std::size_t entries = 0;
  for (const auto& item : std::filesystem::directory_iterator(state_file().parent_path())) {
    (void)item;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

// With a file named config, the identifier folder cannot be created, and save reports failure.
TEST_F(WindowStateFiles, ConfigFolderThatCannotBeMadeIsASilentFailure) {
  dir_.write("config", "a file where the folder should be");
  cache_.set("main", saved_normal);
  EXPECT_FALSE(save_placements(host_, cache_, state_file()).has_value());
}

// Two runs of a program with the facility: the first records and saves, the second restores.
TEST_F(WindowStateFiles, PlacementSurvivesARestart) {
  {
    // The first run is scoped so its host and keeper are gone before the file is read back.
    FakeHost first_run;
    first_run.set_monitors({primary});
    WindowStateKeeper keeper(state_file());
    keeper.load();
    keeper.watch_windows(first_run);
    // Saving runs from the exit handler, so only an exit of the running loop writes the file.
    first_run.add_exit_handler([&] { keeper.save(first_run); });
    ASSERT_TRUE(first_run.start({}));  // the exit event comes from a running loop
    ASSERT_TRUE(first_run.create_window({.label = "main", .inner_size = {1280, 820}}).has_value());
    FakeWindow& window = *first_run.window("main");
    // The move and resize reach the keeper as window events; closing the only window then ends the
    // run, which the exited() assertion confirms.
    window.move_to({200, 150});
    window.resize_to({1100, 750});
    window.user_close();
    ASSERT_TRUE(first_run.exited());
  }
  const auto saved = load_placements(state_file());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved.at("main"), (WindowPlacement{.width = 1100, .height = 750, .x = 200, .y = 150}));

  // The second run does not call restore_window; watch_windows applies the saved placement when
  // the window is created.
  FakeHost second_run;
  second_run.set_monitors({primary});
  WindowStateKeeper keeper(state_file());
  keeper.load();
  keeper.watch_windows(second_run);
  ASSERT_TRUE(second_run.create_window({.label = "main", .inner_size = {1280, 820}}).has_value());
  FakeWindow& window = *second_run.window("main");
  EXPECT_EQ(window.state().outer_position, (PhysicalPosition{200, 150}));
  EXPECT_EQ(window.state().inner_size, (PhysicalSize{1100, 750}));
}

// A truncated file loads as no placements, so the window is only shown and focused. At quit, the
// save overwrites the file with the created width, 1280.
TEST_F(WindowStateFiles, CorruptFileGivesTheDefaultPlacementAndIsReplacedAtExit) {
  dir_.write("config/example.corvan.windows/.window-state.json", "{\"main\": {\"width\": 12");
  FakeHost run;
  run.set_monitors({primary});
  WindowStateKeeper keeper(state_file());
  keeper.load();
  keeper.watch_windows(run);
  run.add_exit_handler([&] { keeper.save(run); });
  ASSERT_TRUE(run.start({}));
  ASSERT_TRUE(run.create_window({.label = "main", .inner_size = {1280, 820}}).has_value());
  FakeWindow& window = *run.window("main");
  EXPECT_EQ(window.calls(), (Ops{WindowOperation::show, WindowOperation::set_focus}));
  run.quit();
  const auto saved = read_placement_file(dir_.read("config/example.corvan.windows/.window-state.json"));
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->at("main").width, 1280u);
}

// While minimised, the -32000 position and 0 by 0 size are not stored; the saved file keeps x 100
// and width 1000 from the cache.
TEST_F(WindowStateFiles, MinimisedAtExitKeepsTheLastNormalPlacement) {
  cache_.set("main", saved_normal);
  FakeWindow& window = new_window();
  window.state().minimized = true;
  window.state().outer_position = {-32000, -32000};
  window.state().inner_size = {0, 0};
  ASSERT_TRUE(save_placements(host_, cache_, state_file()).has_value());
  const auto saved = load_placements(state_file());
  EXPECT_EQ(saved.at("main").x, 100);
  EXPECT_EQ(saved.at("main").width, 1000u);
}

}  // namespace
}  // namespace corvan::window_state
