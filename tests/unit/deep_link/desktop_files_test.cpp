// The Linux registration's texts: desktop entry values and lines, and the mimeapps.list defaults.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "deep_link/desktop_entry.h"
#include "deep_link/mimeapps_list.h"

namespace corvan::deep_link {
namespace {

struct ValueCase {
  const char* name;
  std::string input;
  std::optional<std::string> string_value;
  std::optional<std::string> exec_value;
};

class DesktopValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(DesktopValues, EscapeAndQuoteAsTheEntryFormatRequires) {
  const ValueCase& c = GetParam();
  const auto value = desktop_string_value(c.input);
  ASSERT_EQ(value.has_value(), c.string_value.has_value());
  if (value) {
    EXPECT_EQ(*value, *c.string_value);
  }
  const auto exec = exec_argument(c.input);
  ASSERT_EQ(exec.has_value(), c.exec_value.has_value());
  if (exec) {
    EXPECT_EQ(*exec, *c.exec_value);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopValues,
    ::testing::Values(
        ValueCase{"plain_path", "/opt/corvan/corvan", "/opt/corvan/corvan", "\"/opt/corvan/corvan\""},
        ValueCase{"space", "/opt/my apps/corvan", "/opt/my apps/corvan", "\"/opt/my apps/corvan\""},
        // The quoting backslash is itself written as a string-value escape, so readers that unescape
        // the value first (as the format requires) get \", \` and \$ back.
        ValueCase{"quote_backquote_dollar", "/a\"b`c$d", "/a\"b`c$d", R"("/a\\"b\\`c\\$d")"},
        ValueCase{"backslash_becomes_four_in_exec", R"(/a\b)", R"(/a\\b)", R"("/a\\\\b")"},
        ValueCase{"percent_doubled_in_exec", "/100%/corvan", "/100%/corvan", "\"/100%%/corvan\""},
        ValueCase{"reserved_shell_characters_quoted", "/a;b&c|d<e>f~g*h?i#j(k)l'm",
                  "/a;b&c|d<e>f~g*h?i#j(k)l'm", "\"/a;b&c|d<e>f~g*h?i#j(k)l'm\""},
        ValueCase{"line_feed_and_tab", "/a\nb\tc", "/a\\nb\\tc", "\"/a\\nb\\tc\""},
        ValueCase{"non_ascii", "/opt/家/corvan", "/opt/家/corvan", "\"/opt/家/corvan\""},
        ValueCase{"other_control_character", std::string("/a\x01") + "b", std::nullopt, std::nullopt},
        ValueCase{"not_utf8", "/a\xff", std::nullopt, std::nullopt}),
    [](const auto& test_param) { return std::string(test_param.param.name); });

TEST(SchemeHandlerEntry, IsAHiddenApplicationThatOpensTheUrl) {
  const std::vector<std::string> schemes = {"corvan"};
  const auto entry = scheme_handler_entry({.identifier = "example.corvan.windows",
                                           .executable = "/opt/Corvan App/corvan",
                                           .icon = "/home/u/.local/share/icons/hicolor/128x128/apps/x.png"},
                                          schemes);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(*entry,
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=URL:example.corvan.windows protocol\n"
            "Icon=/home/u/.local/share/icons/hicolor/128x128/apps/x.png\n"
            "Exec=\"/opt/Corvan App/corvan\" %u\n"
            "MimeType=x-scheme-handler/corvan;\n"
            "NoDisplay=true\n");
}

TEST(SchemeHandlerEntry, ListsEverySchemeAndRefusesAnUnwritablePath) {
  const std::vector<std::string> schemes = {"corvan", "corvan-dev"};
  const auto entry =
      scheme_handler_entry({.identifier = "id", .executable = "/c", .icon = "/i.png"}, schemes);
  ASSERT_TRUE(entry.has_value());
  EXPECT_NE(entry->find("MimeType=x-scheme-handler/corvan;x-scheme-handler/corvan-dev;\n"),
            std::string::npos);
  EXPECT_FALSE(scheme_handler_entry({.identifier = "id", .executable = "/c\x7f", .icon = "/i.png"}, schemes));
}

struct MimeappsCase {
  const char* name;
  std::string existing;
  std::string expected;
};

class MimeappsList : public ::testing::TestWithParam<MimeappsCase> {};

TEST_P(MimeappsList, SetsTheDefaultAndKeepsEverythingElse) {
  const std::vector<std::string> types = {"x-scheme-handler/corvan"};
  EXPECT_EQ(with_default_application(GetParam().existing, types, "id.desktop"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MimeappsList,
    ::testing::Values(
        MimeappsCase{"no_file", "", "[Default Applications]\nx-scheme-handler/corvan=id.desktop\n"},
        MimeappsCase{"other_group_only", "[Added Associations]\ntext/plain=vim.desktop;\n",
                     "[Added Associations]\ntext/plain=vim.desktop;\n\n[Default Applications]\n"
                     "x-scheme-handler/corvan=id.desktop\n"},
        MimeappsCase{
            "added_at_end_of_group",
            "[Default Applications]\ntext/html=firefox.desktop\n\n[Added Associations]\na/b=c.desktop;\n",
            "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/corvan=id.desktop\n\n"
            "[Added Associations]\na/b=c.desktop;\n"},
        MimeappsCase{
            "replaced_in_place",
            "# mine\n[Default Applications]\nx-scheme-handler/corvan=old.desktop\ntext/html=f.desktop\n",
            "# mine\n[Default Applications]\nx-scheme-handler/corvan=id.desktop\ntext/html=f.desktop\n"},
        MimeappsCase{"spaces_around_key", "[Default Applications]\n  x-scheme-handler/corvan = old.desktop\n",
                     "[Default Applications]\nx-scheme-handler/corvan=id.desktop\n"},
        MimeappsCase{
            "duplicates_dropped",
            "[Default Applications]\nx-scheme-handler/corvan=a.desktop\nb/c=d\nx-scheme-handler/corvan=e\n",
            "[Default Applications]\nx-scheme-handler/corvan=id.desktop\nb/c=d\n"},
        MimeappsCase{"same_key_in_other_group_kept",
                     "[Added Associations]\nx-scheme-handler/corvan=other.desktop;\n[Default Applications]\n",
                     "[Added Associations]\nx-scheme-handler/corvan=other.desktop;\n[Default Applications]\n"
                     "x-scheme-handler/corvan=id.desktop\n"},
        MimeappsCase{"longer_key_not_matched",
                     "[Default Applications]\nx-scheme-handler/corvan-dev=z.desktop\n",
                     "[Default Applications]\nx-scheme-handler/corvan-dev=z.desktop\n"
                     "x-scheme-handler/corvan=id.desktop\n"},
        MimeappsCase{"no_final_line_feed", "[Default Applications]\na/b=c.desktop",
                     "[Default Applications]\na/b=c.desktop\nx-scheme-handler/corvan=id.desktop\n"},
        MimeappsCase{"comments_and_odd_lines_kept", "[Default Applications]\n# note\ngarbage line\n",
                     "[Default Applications]\n# note\ngarbage line\nx-scheme-handler/corvan=id.desktop\n"}),
    [](const auto& test_param) { return std::string(test_param.param.name); });

}  // namespace
}  // namespace corvan::deep_link
