#include "bridge/theme_color.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "bridge_fixture.h"

namespace corvan::bridge::testing {
namespace {

using host::Rgba;
using host::Theme;
using host::fake::WindowOperation;

struct ColorCase {
  std::string text;
  std::optional<Rgba> color;
  std::optional<Theme> theme;  // none when there is no colour
};

class ThemeColorTest : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ThemeColorTest, ParsesAndChoosesTheTheme) {
  const auto& c = GetParam();
  const auto color = parse_theme_color(c.text);
  EXPECT_EQ(color, c.color);
  if (color && c.theme) {
    EXPECT_EQ(theme_for(*color), *c.theme);
  }
}

constexpr Rgba rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return Rgba{r, g, b, 255};
}

INSTANTIATE_TEST_SUITE_P(
    Colors, ThemeColorTest,
    ::testing::Values(
        ColorCase{"#0b0c18", rgb(0x0b, 0x0c, 0x18), Theme::dark},
        ColorCase{"#f5ead8", rgb(0xf5, 0xea, 0xd8), Theme::light},
        // The boundary: 140.0 exactly is dark, 141.0 light.
        ColorCase{"#8c8c8c", rgb(140, 140, 140), Theme::dark},
        ColorCase{"#8d8d8d", rgb(141, 141, 141), Theme::light},
        ColorCase{"#F5EAD8", rgb(0xf5, 0xea, 0xd8), Theme::light},
        ColorCase{"  #F5EAD8  ", rgb(0xf5, 0xea, 0xd8), Theme::light},
        ColorCase{"\t\n\v\f\r #0b0c18\r\n", rgb(0x0b, 0x0c, 0x18), Theme::dark},
        ColorCase{"\u00a0#0b0c18\u00a0", rgb(0x0b, 0x0c, 0x18), Theme::dark},  // no-break space
        ColorCase{"\u3000#0b0c18\u3000", rgb(0x0b, 0x0c, 0x18), Theme::dark},  // ideographic space
        ColorCase{"\u0085\u1680\u2000\u200a\u2028\u2029\u202f\u205f#fff", rgb(255, 255, 255), Theme::light},
        ColorCase{"#fff", rgb(255, 255, 255), Theme::light}, ColorCase{"#000", rgb(0, 0, 0), Theme::dark},
        ColorCase{"#0bc", rgb(0x00, 0xbb, 0xcc), Theme::light},  // each digit doubled
        ColorCase{"#AbC", rgb(0xaa, 0xbb, 0xcc), Theme::light},
        // Not theme colours.
        ColorCase{"f5ead8", std::nullopt, std::nullopt}, ColorCase{"#f5ead8ff", std::nullopt, std::nullopt},
        ColorCase{"#f5ead", std::nullopt, std::nullopt}, ColorCase{"#ggg", std::nullopt, std::nullopt},
        ColorCase{"white", std::nullopt, std::nullopt}, ColorCase{"rgb(0,0,0)", std::nullopt, std::nullopt},
        ColorCase{"", std::nullopt, std::nullopt}, ColorCase{"#", std::nullopt, std::nullopt},
        ColorCase{"   ", std::nullopt, std::nullopt}, ColorCase{"# fff", std::nullopt, std::nullopt},
        ColorCase{"#f f", std::nullopt, std::nullopt}, ColorCase{"#ff", std::nullopt, std::nullopt},
        ColorCase{"#ffff", std::nullopt, std::nullopt}, ColorCase{"##fff", std::nullopt, std::nullopt},
        ColorCase{"#0x1234", std::nullopt, std::nullopt}, ColorCase{"#+1+2+3", std::nullopt, std::nullopt},
        ColorCase{"#\u00e9f", std::nullopt, std::nullopt},       // three bytes, two characters
        ColorCase{"#\uff10\uff10", std::nullopt, std::nullopt},  // fullwidth digits: six bytes
        ColorCase{"\u200b#fff", std::nullopt, std::nullopt},     // zero-width space is not White_Space
        ColorCase{"\ufeff#fff", std::nullopt, std::nullopt},     // nor is the byte order mark
        ColorCase{"#fff\xff", std::nullopt, std::nullopt},       // invalid UTF-8
        ColorCase{std::string("#fff\0", 5), std::nullopt, std::nullopt}));

TEST(ThemeLuminance, UsesTheFixedWeightsAndOrder) {
  EXPECT_EQ(theme_luminance(rgb(140, 140, 140)), 140.0);
  EXPECT_EQ(theme_luminance(rgb(141, 141, 141)), 141.0);
  EXPECT_NEAR(theme_luminance(rgb(0x0b, 0x0c, 0x18)), 12.6538, 1e-9);
  EXPECT_NEAR(theme_luminance(rgb(0xf5, 0xea, 0xd8)), 235.039, 1e-9);
  EXPECT_NEAR(theme_luminance(rgb(255, 0, 0)), 0.2126 * 255, 1e-9);
  EXPECT_NEAR(theme_luminance(rgb(0, 255, 0)), 0.7152 * 255, 1e-9);
  EXPECT_NEAR(theme_luminance(rgb(0, 0, 255)), 0.0722 * 255, 1e-9);
}

TEST(ThemeLuminance, GreenWeighsMost) {
  // Pure green at 196 is light (140.2), pure red or blue never is.
  EXPECT_EQ(theme_for(rgb(0, 196, 0)), Theme::light);
  EXPECT_EQ(theme_for(rgb(0, 195, 0)), Theme::dark);
  EXPECT_EQ(theme_for(rgb(255, 0, 0)), Theme::dark);
  EXPECT_EQ(theme_for(rgb(0, 0, 255)), Theme::dark);
}

class ApplyThemeColorTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    main->clear_calls();
    webview->clear_calls();
  }
};

TEST_F(ApplyThemeColorTest, SetsThemeAndBothBackgrounds) {
  apply_theme_color(*main, " #f5ead8 ");
  EXPECT_EQ(main->theme_calls(), std::vector<Theme>{Theme::light});
  EXPECT_EQ(main->background_calls(), std::vector<Rgba>{rgb(0xf5, 0xea, 0xd8)});
  EXPECT_EQ(webview->background_calls(), std::vector<Rgba>{rgb(0xf5, 0xea, 0xd8)});
  EXPECT_EQ(main->calls(), (std::vector<WindowOperation>{WindowOperation::set_theme,
                                                         WindowOperation::set_background_color}));
}

TEST_F(ApplyThemeColorTest, ChangesNothingForATextThatIsNoColor) {
  apply_theme_color(*main, "white");
  EXPECT_TRUE(main->calls().empty());
  EXPECT_TRUE(webview->background_calls().empty());
}

TEST_F(ApplyThemeColorTest, AFailedWindowBackgroundLeavesTheWebviewAlone) {
  main->fail(WindowOperation::set_background_color, "refused");
  apply_theme_color(*main, "#000");
  EXPECT_EQ(main->theme_calls(), std::vector<Theme>{Theme::dark});
  EXPECT_EQ(main->state().theme, Theme::dark) << "the theme change stays";
  EXPECT_TRUE(webview->background_calls().empty());
}

TEST_F(ApplyThemeColorTest, AFailedThemeStillSetsTheBackgrounds) {
  main->fail(WindowOperation::set_theme, "refused");
  apply_theme_color(*main, "#fff");
  EXPECT_EQ(main->background_calls(), std::vector<Rgba>{rgb(255, 255, 255)});
  EXPECT_EQ(webview->background_calls(), std::vector<Rgba>{rgb(255, 255, 255)});
}

TEST_F(ApplyThemeColorTest, AFailedWebviewBackgroundIsDropped) {
  webview->fail_background("refused");
  apply_theme_color(*main, "#0b0c18");
  EXPECT_EQ(main->state().background, rgb(0x0b, 0x0c, 0x18));
  EXPECT_EQ(webview->background_calls().size(), 1u);
}

TEST(ApplyThemeColorWithoutWebview, SetsTheWindowOnly) {
  host::fake::FakeHost host;
  ASSERT_TRUE(host.create_window(host::WindowOptions{.label = "main"}));
  auto* window = host.window("main");
  apply_theme_color(*window, "#fff");
  EXPECT_EQ(window->state().theme, Theme::light);
  EXPECT_EQ(window->state().background, rgb(255, 255, 255));
}

}  // namespace
}  // namespace corvan::bridge::testing
