// The committed badge images against a fresh run of their rendering script (a Python program on the
// build machine).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bridge/badge.h"
#include "support/png_decode.h"

extern char** environ;

namespace corvan::bridge::testing {
namespace {

const std::filesystem::path kBadgeDir = CORVAN_BADGE_SOURCE_DIR;
const std::array<std::string, badge_image_count> kBadgeFiles = {
    "badge_1.png", "badge_2.png", "badge_3.png", "badge_4.png", "badge_5.png",
    "badge_6.png", "badge_7.png", "badge_8.png", "badge_9.png", "badge_9plus.png"};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(BadgeImages, MatchAFreshRendering) {
  // The committed images are the script's output: render again into a private folder and compare, so a
  // change of the script without new images (or the other way round) is caught.
  const auto out = std::filesystem::temp_directory_path() / ("corvan-badges-" + std::to_string(::getpid()));
  std::filesystem::remove_all(out);
  const std::string python = CORVAN_PYTHON3;
  const std::string script = (kBadgeDir / "render.py").string();
  const std::string out_text = out.string();
  std::vector<char*> argv = {const_cast<char*>(python.c_str()), const_cast<char*>(script.c_str()),
                             const_cast<char*>("--out"), const_cast<char*>(out_text.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, python.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "render.py failed";
  for (std::size_t index = 1; index <= badge_image_count; ++index) {
    const std::string& name = kBadgeFiles[index - 1];
    SCOPED_TRACE(name);
    const std::string fresh = read_file(out / name);
    const std::string committed = read_file(kBadgeDir / name);
    // Pixels are compared rather than bytes: another zlib version may compress the same pixels
    // differently, which is not a drift of the artwork.
    const auto fresh_image = decode_png_rgba(fresh, badge_image_side);
    const auto committed_image = decode_png_rgba(committed, badge_image_side);
    ASSERT_TRUE(fresh_image.has_value());
    ASSERT_TRUE(committed_image.has_value());
    EXPECT_EQ(*fresh_image, *committed_image);
  }
  std::filesystem::remove_all(out);
}

}  // namespace
}  // namespace corvan::bridge::testing
