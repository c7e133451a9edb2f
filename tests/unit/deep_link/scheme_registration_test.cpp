#include "deep_link/scheme_registration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "deep_link/desktop_entry.h"
#include "deep_link/mimeapps_list.h"
#include "temp_dir.h"

namespace corvan::deep_link {
namespace {

using testing::TempDir;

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

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string icon_file_bytes() {
  return read_file(std::filesystem::path(CORVAN_ICON_128));
}

class SchemeRegistrationFiles : public ::testing::Test {
 protected:
  SchemeRegistration registration(std::filesystem::path executable = "/opt/corvan/corvan") const {
    return SchemeRegistration{.identifier = "example.corvan.windows",
                              .executable = std::move(executable),
                              .data_home = dir_ / "data",
                              .config_home = dir_ / "config",
                              .icon_png = application_icon_png()};
  }
  TempDir dir_;
  const std::vector<std::string> schemes_ = {"corvan"};
};

TEST_F(SchemeRegistrationFiles, WritesIconEntryAndDefault) {
  ASSERT_TRUE(register_schemes(registration(), schemes_).has_value());
  const auto icon = dir_ / "data/icons/hicolor/128x128/apps/example.corvan.windows.png";
  EXPECT_EQ(read_file(icon), icon_file_bytes());
  EXPECT_EQ(
      read_file(dir_ / "data/applications/example.corvan.windows.desktop"),
      "[Desktop Entry]\nType=Application\nName=URL:example.corvan.windows protocol\nIcon=" + icon.string() +
          "\nExec=\"/opt/corvan/corvan\" %u\nMimeType=x-scheme-handler/corvan;\nNoDisplay=true\n");
  EXPECT_EQ(read_file(dir_ / "config/mimeapps.list"),
            "[Default Applications]\nx-scheme-handler/corvan=example.corvan.windows.desktop\n");
}

TEST_F(SchemeRegistrationFiles, EveryStartNamesTheExecutableStartedLast) {
  dir_.write("config/mimeapps.list", "[Default Applications]\ntext/html=firefox.desktop\n");
  ASSERT_TRUE(register_schemes(registration("/old/place/corvan"), schemes_).has_value());
  ASSERT_TRUE(register_schemes(registration("/new/place/corvan"), schemes_).has_value());
  const std::string entry = read_file(dir_ / "data/applications/example.corvan.windows.desktop");
  EXPECT_NE(entry.find("Exec=\"/new/place/corvan\" %u\n"), std::string::npos);
  EXPECT_EQ(entry.find("/old/place"), std::string::npos);
  EXPECT_EQ(read_file(dir_ / "config/mimeapps.list"),
            "[Default Applications]\ntext/html=firefox.desktop\n"
            "x-scheme-handler/corvan=example.corvan.windows.desktop\n");
  // Nothing but the three files: no temporary file is left behind.
  std::size_t files = 0;
  for (const auto& item : std::filesystem::recursive_directory_iterator(dir_.path()))
    files += item.is_regular_file();
  EXPECT_EQ(files, 3u);
}

TEST_F(SchemeRegistrationFiles, UnusableDataFolderStopsBeforeTouchingTheDefaults) {
  dir_.write("data", "a file where the folder should be");
  dir_.write("config/mimeapps.list", "[Default Applications]\nx-scheme-handler/corvan=someone.desktop\n");
  EXPECT_FALSE(register_schemes(registration(), schemes_).has_value());
  EXPECT_EQ(read_file(dir_ / "config/mimeapps.list"),
            "[Default Applications]\nx-scheme-handler/corvan=someone.desktop\n");
}

TEST_F(SchemeRegistrationFiles, UnreadableDefaultsAreNeverReplaced) {
  std::filesystem::create_directories(dir_ / "config/mimeapps.list");  // a folder in place of the file
  EXPECT_FALSE(register_schemes(registration(), schemes_).has_value());
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "config/mimeapps.list"));
}

TEST_F(SchemeRegistrationFiles, IdentifierThatIsNotAFileNameWritesNothing) {
  SchemeRegistration bad = registration();
  bad.identifier = "../escape";
  EXPECT_FALSE(register_schemes(bad, schemes_).has_value());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "data"));
}

TEST(ApplicationIcon, IsTheCompiledIn128PixelIcon) {
  const auto icon = application_icon_png();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(icon.data()), icon.size()), icon_file_bytes());
  ASSERT_GE(icon.size(), 24u);
  EXPECT_EQ(icon[0], 0x89);
  EXPECT_EQ(icon[19], 128);  // width, big-endian, in the IHDR chunk
  EXPECT_EQ(icon[23], 128);  // height
}

TEST(RunningExecutable, IsThisTestProgram) {
  const auto path = running_executable();
  ASSERT_TRUE(path.has_value());
  EXPECT_TRUE(path->is_absolute());
  EXPECT_EQ(path->filename(), "deep_link_test");
  EXPECT_TRUE(std::filesystem::is_regular_file(*path));
}

}  // namespace
}  // namespace corvan::deep_link
