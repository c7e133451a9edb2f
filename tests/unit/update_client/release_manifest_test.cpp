/*
 * Tests read_release_manifest on its two forms: the static one with per-platform entries under
 * platforms, and the dynamic one with url and signature at the top level. It also checks the error
 * kind and exact message for faulty bodies, the fallback keys from platform_keys, how
 * pick_platform_entry chooses among them, and when is_update treats an offered version as an
 * update to 1.0.0.
 */
#include "update_client/release_manifest.h"

#include <gtest/gtest.h>

#include <string>

namespace corvan::update_client {
namespace {

// A valid platform entry, used twice to build a duplicate key.
constexpr std::string_view kEntry = R"({"url":"https://dl.example/a.exe","signature":"c2ln"})";

std::string with_platforms(std::string_view members) {
  // Wraps the given members in a manifest with version 1.2.0.
  return std::string(R"({"version":"1.2.0","platforms":{)") + std::string(members) + "}}";
}

TEST(ReleaseManifest, ReadsStaticForm) {
  // Unknown members at both levels are ignored, and the leading "v" of the version is dropped.
  const auto manifest = read_release_manifest(
      R"({"version":"v1.2.0","notes":"- First","pub_date":"2024-05-01T12:30:00Z","unknown":[1,2],)"
      R"("platforms":{"windows-x86_64":{"url":"https://dl.example/a.exe","signature":"c2ln","extra":true},)"
      R"("linux-x86_64":{"url":"https://dl.example/a.AppImage","signature":"b3RoZXI="}}})");
  ASSERT_TRUE(manifest) << manifest.error().message;
  EXPECT_EQ(manifest->version.to_string(), "1.2.0");
  EXPECT_EQ(manifest->notes, "- First");
  ASSERT_TRUE(manifest->pub_date);
  // pub_date is kept as Unix seconds.
  EXPECT_EQ(manifest->pub_date->unix_seconds, 1714566600);
  ASSERT_TRUE(manifest->platforms);
  EXPECT_EQ(manifest->platforms->size(), 2u);
  EXPECT_EQ(manifest->platforms->at("windows-x86_64").url, "https://dl.example/a.exe");
  EXPECT_EQ(manifest->platforms->at("windows-x86_64").signature, "c2ln");
  EXPECT_FALSE(manifest->dynamic_entry);
}

TEST(ReleaseManifest, ReadsDynamicForm) {
  const auto manifest = read_release_manifest(
      R"({"name":"vvv2.0.0-beta.1+7","url":"https://dl.example/b.exe","signature":"c2ln"})");
  ASSERT_TRUE(manifest) << manifest.error().message;
  EXPECT_EQ(manifest->version.to_string(), "2.0.0-beta.1+7");
  EXPECT_FALSE(manifest->notes);
  EXPECT_FALSE(manifest->pub_date);
  EXPECT_FALSE(manifest->platforms);
  ASSERT_TRUE(manifest->dynamic_entry);
  EXPECT_EQ(manifest->dynamic_entry->url, "https://dl.example/b.exe");
}

TEST(ReleaseManifest, PlatformsWinOverTopLevelMembers) {
  // When platforms is present, the wrongly typed top-level url and signature raise no error and no
  // dynamic entry is made.
  const auto manifest = read_release_manifest(
      R"({"version":"1.2.0","url":42,"signature":null,"platforms":{"windows-x86_64":{"url":"https://dl.example/a.exe","signature":"c2ln"}}})");
  ASSERT_TRUE(manifest) << manifest.error().message;
  EXPECT_FALSE(manifest->dynamic_entry);
}

TEST(ReleaseManifest, Faults) {
  const struct {
    std::string body;
    bool is_json;
    std::string message;
  } cases[] = {
      {R"({"version":"1.2.0","url":"https://dl.example/a","signature":"s","version":"1.3.0"})", true,
       R"(duplicate member "version" in JSON object)"},
      {with_platforms(std::string(R"("w":)") + std::string(kEntry) + R"(,"w":)" + std::string(kEntry)), true,
       R"(duplicate member "w" in JSON object)"},
      {R"({"version":"1.2.0","name":"1.2.0","url":"https://dl.example/a","signature":"s"})", true,
       "duplicate field `version`"},
      {R"({"url":"https://dl.example/a","signature":"s"})", true, "missing field `version`"},
      {R"({"version":120,"url":"https://dl.example/a","signature":"s"})", true,
       "invalid type: `version` must be a string"},
      {R"([1,2])", true, "invalid type: the update manifest must be a JSON object"},
      {R"({"version":"1.2","url":"https://dl.example/a","signature":"s"})", true,
       ""},  // version parser's text
      {R"({"version":"1.2.0","notes":["a"],"url":"https://dl.example/a","signature":"s"})", true,
       "invalid type: `notes` must be a string"},
      {R"({"version":"1.2.0","pub_date":"2024-05-01 12:30:00Z","url":"https://dl.example/a","signature":"s"})",
       true, "invalid value for `pub_date`: unexpected character at byte 10, expected 'T'"},
      {R"({"version":"1.2.0","pub_date":1714566600,"url":"https://dl.example/a","signature":"s"})", true,
       "invalid type: `pub_date` must be a string"},
      {R"({"version":"1.2.0","signature":"s"})", true, "the `url` field was not set on the updater response"},
      {R"({"version":"1.2.0","url":"https://dl.example/a"})", true,
       "the `signature` field was not set on the updater response"},
      {R"({"version":"1.2.0","url":"https://dl.example/a","signature":7})", true,
       "invalid type: `signature` must be a string"},
      {R"({"version":"1.2.0","url":"/relative/path","signature":"s"})", true, ""},  // URL parser's text
      {with_platforms(R"("w":{"signature":"s"})"), true, "missing field `url` in platform `w`"},
      {with_platforms(R"("w":{"url":"https://dl.example/a"})"), true,
       "missing field `signature` in platform `w`"},
      {with_platforms(R"("w":"https://dl.example/a")"), true, "invalid type: platform `w` must be an object"},
      {with_platforms(R"("w":{"url":1,"signature":"s"})"), true,
       "invalid type: `url` of platform `w` must be a string"},
      {R"({"version":"1.2.0","platforms":[]})", true, "invalid type: `platforms` must be an object"},
      {"", false, ""},
      {"{", false, ""},
      {R"({"version":"1.2.0"} trailing)", false, ""},
      {"<html>Not found</html>", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto manifest = read_release_manifest(c.body);
    ASSERT_FALSE(manifest);
    // A body that is not JSON at all is malformed; JSON with bad content is invalid. An empty
    // expected message means only that some message must be present, because the text comes from
    // another parser.
    EXPECT_EQ(manifest.error().kind, c.is_json ? ErrorKind::invalid : ErrorKind::malformed);
    EXPECT_FALSE(manifest.error().message.empty());
    if (!c.message.empty()) {
      EXPECT_EQ(manifest.error().message, c.message);
    }
  }
}

TEST(ReleaseManifest, PlatformKeys) {
  // With an installer name the specific key comes first and the general one follows; without one
  // only the general key is offered.
  EXPECT_EQ(platform_keys("windows", "x86_64", "nsis"),
            (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
  EXPECT_EQ(platform_keys("windows", "x86_64", std::nullopt), (std::vector<std::string>{"windows-x86_64"}));
}

// The NSIS key wins even when it is listed second, and a key outside the list (msi) counts as
// absent; the dynamic form returns its own URL whatever the keys are.
TEST(ReleaseManifest, PicksFirstPresentKey) {
  const auto keys = platform_keys("windows", "x86_64", "nsis");
  const struct {
    std::string body;
    std::string expected_url_or_error;
  } cases[] = {
      {with_platforms(R"("windows-x86_64":{"url":"https://dl.example/plain","signature":"s"},)"
                      R"("windows-x86_64-nsis":{"url":"https://dl.example/nsis","signature":"s"})"),
       "https://dl.example/nsis"},
      {with_platforms(R"("windows-x86_64":{"url":"https://dl.example/plain","signature":"s"})"),
       "https://dl.example/plain"},
      {with_platforms(R"("windows-x86_64-msi":{"url":"https://dl.example/msi","signature":"s"})"),
       "None of the fallback platforms `windows-x86_64-nsis, windows-x86_64` were found in the response "
       "`platforms` object"},
      {with_platforms(""),
       "None of the fallback platforms `windows-x86_64-nsis, windows-x86_64` were found in the response "
       "`platforms` object"},
      {R"({"version":"1.2.0","url":"https://dl.example/dynamic","signature":"s"})",
       "https://dl.example/dynamic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto manifest = read_release_manifest(c.body);
    ASSERT_TRUE(manifest) << manifest.error().message;
    const auto entry = pick_platform_entry(*manifest, keys);
    EXPECT_EQ(entry ? entry->url : entry.error().message, c.expected_url_or_error);
  }
}

// Against 1.0.0 without downgrades, only higher versions count, and 1.0.0+1 counts as higher while
// 1.0.0-rc.1 does not. With downgrades, any version other than 1.0.0 itself is an update.
TEST(ReleaseManifest, UpdateDecision) {
  const struct {
    std::string_view offered;
    bool allow_downgrades;
    bool is_update;
  } cases[] = {
      {"1.0.0", false, false},      {"1.0.1", false, true},      {"1.1.0", false, true},
      {"2.0.0", false, true},       {"0.9.9", false, false},     {"1.0.0+1", false, true},
      {"1.0.0-rc.1", false, false}, {"1.0.1-rc.1", false, true}, {"1.0.0", true, false},
      {"0.9.0", true, true},        {"1.0.0-rc.1", true, true},  {"1.0.0+1", true, true},
  };
  const auto current = parse_semantic_version("1.0.0");
  ASSERT_TRUE(current);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.offered) + (c.allow_downgrades ? " with downgrades" : ""));
    const auto offered = parse_semantic_version(c.offered);
    ASSERT_TRUE(offered);
    EXPECT_EQ(is_update(*offered, *current, c.allow_downgrades), c.is_update);
  }
}

}  // namespace
}  // namespace corvan::update_client
