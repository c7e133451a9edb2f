// The Linux registration on disk: the icon, the desktop entry and the defaults, rewritten at every start.
#include "deep_link/scheme_registration.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace corvan::deep_link {
namespace {

using testing::TempDir;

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

TEST_F(SchemeRegistrationFiles, IdentifierThatIsNotAFileNameOrAnUnknownFolderWritesNothing) {
  SchemeRegistration bad_identifier = registration();
  bad_identifier.identifier = "../escape";
  SchemeRegistration no_data_folder = registration();
  no_data_folder.data_home.clear();
  SchemeRegistration no_config_folder = registration();
  no_config_folder.config_home.clear();
  for (const SchemeRegistration& bad : {bad_identifier, no_data_folder, no_config_folder}) {
    EXPECT_FALSE(register_schemes(bad, schemes_).has_value()) << bad.identifier;
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
  }
}

TEST(ApplicationIcon, IsTheCompiledIn128PixelIcon) {
  const auto icon = application_icon_png();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(icon.data()), icon.size()), icon_file_bytes());
  ASSERT_GE(icon.size(), 24u);
  EXPECT_EQ(icon[0], 0x89);
  EXPECT_EQ(icon[19], 128);  // width, big-endian, in the IHDR chunk
  EXPECT_EQ(icon[23], 128);  // height
}

}  // namespace
}  // namespace corvan::deep_link
