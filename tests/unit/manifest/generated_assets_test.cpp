// The asset table the build generated must hold exactly the launcher page's folder (app/), as it is
// on disk now.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "hash_expectation.h"
#include "manifest/asset_table.h"
#include "temp_folder.h"

namespace corvan::manifest {
namespace {

using testing_support::expected_sha256_source;
using testing_support::read_bytes;

const std::filesystem::path kAppFolder = CORVAN_APP_DIR;
// The default web origin of this build, which the packer writes into the launcher's script.
constexpr std::string_view kDefaultOrigin = CORVAN_TEST_DEFAULT_ORIGIN;
constexpr std::string_view kOriginPlaceholder = "__CORVAN_DEFAULT_ORIGIN__";

// A launcher file as the table serves it: the scripts with the default origin written in.
std::string served_text(const std::string& file) {
  std::string text = read_bytes(kAppFolder / file);
  if (!file.ends_with(".js")) return text;
  const std::string literal = "\"" + std::string(kDefaultOrigin) + "\"";
  for (auto found = text.find(kOriginPlaceholder); found != std::string::npos;
       found = text.find(kOriginPlaceholder, found + literal.size()))
    text.replace(found, kOriginPlaceholder.size(), literal);
  return text;
}

std::vector<std::string> app_files() {
  std::vector<std::string> files;
  if (!std::filesystem::exists(kAppFolder)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kAppFolder)) {
    if (entry.is_regular_file())
      files.push_back(entry.path().lexically_relative(kAppFolder).generic_string());
  }
  std::ranges::sort(files);
  return files;
}

class GeneratedAssetTable : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GE(sodium_init(), 0); }
  AssetTable table_;
};

TEST_F(GeneratedAssetTable, HoldsExactlyTheFilesOfTheLauncherFolder) {
  std::vector<std::string> expected;
  for (const auto& file : app_files()) expected.push_back("/" + file);
  std::vector<std::string> keys;
  for (const auto key : table_.keys()) keys.emplace_back(key);
  EXPECT_EQ(keys, expected);
}

TEST_F(GeneratedAssetTable, EveryAssetDecompressesToItsSourceFileByteForByte) {
  for (const auto& file : app_files()) {
    SCOPED_TRACE(file);
    const auto asset = table_.get("/" + file);
    ASSERT_TRUE(asset.has_value());
    const std::string source = served_text(file);
    ASSERT_EQ(asset->bytes.size(), source.size());
    EXPECT_TRUE(std::equal(asset->bytes.begin(), asset->bytes.end(), source.begin(),
                           [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
  }
}

TEST_F(GeneratedAssetTable, EachRequestDecompressesAFreshCopy) {
  const auto first = table_.get("/index.html");
  auto second = table_.get("/index.html");
  ASSERT_TRUE(first && second);
  ASSERT_FALSE(second->bytes.empty());
  second->bytes[0] ^= 0xff;
  EXPECT_NE(first->bytes, second->bytes);
  EXPECT_EQ(table_.get("/index.html")->bytes, first->bytes);
}

TEST_F(GeneratedAssetTable, LauncherFilesAreServedWithTheirContentTypes) {
  const std::pair<const char*, const char*> expected[] = {{"/index.html", "text/html"},
                                                          {"/launcher.css", "text/css"},
                                                          {"/launcher.js", "text/javascript"},
                                                          {"/logo.png", "image/png"}};
  for (const auto& [key, type] : expected) {
    SCOPED_TRACE(key);
    if (!std::filesystem::exists(kAppFolder / (key + 1))) {
      EXPECT_FALSE(table_.contains(key));
      continue;
    }
    const auto asset = table_.get(key);
    ASSERT_TRUE(asset.has_value());
    EXPECT_EQ(asset->content_type, type);
  }
}

TEST_F(GeneratedAssetTable, GlobalHashesAreTheOneHashOfTheLauncherScript) {
  ASSERT_TRUE(std::filesystem::exists(kAppFolder / "launcher.js"));
  const std::vector<HashSource> global(table_.global_hashes().begin(), table_.global_hashes().end());
  const std::string expected = expected_sha256_source(served_text("launcher.js"));
  EXPECT_EQ(global, (std::vector<HashSource>{{HashSourceKind::script, expected}}));
}

// The launcher's fallback, used when no launch record is published, is this build's default origin.
TEST_F(GeneratedAssetTable, TheLauncherFallsBackToTheDefaultOriginOfTheBuild) {
  const auto script = table_.get("/launcher.js");
  ASSERT_TRUE(script.has_value());
  const std::string text(script->bytes.begin(), script->bytes.end());
  EXPECT_NE(text.find("const DEFAULT_WEB_BASE = \"" + std::string(kDefaultOrigin) + "\";"),
            std::string::npos);
  EXPECT_EQ(text.find(kOriginPlaceholder), std::string::npos);
  EXPECT_NE(read_bytes(kAppFolder / "launcher.js").find(kOriginPlaceholder), std::string::npos);
}

TEST_F(GeneratedAssetTable, IndexPageHasAnEmptyListOfItsOwn) {
  const auto own = table_.page_hashes("/index.html");
  ASSERT_TRUE(own.has_value());
  EXPECT_TRUE(own->empty());
  const auto sources = table_.hash_sources("/index.html");
  EXPECT_TRUE(std::ranges::equal(sources, table_.global_hashes()));
}

TEST_F(GeneratedAssetTable, RootAndUnknownKeysFindNothing) {
  for (const char* key : {"/", "", "/index", "/missing.html", "index.html", "/index.html?x", "/Index.html"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(table_.get(key).has_value());
    EXPECT_FALSE(table_.page_hashes(key).has_value());
  }
}

}  // namespace
}  // namespace corvan::manifest
