// Status objects, the common members, progress fractions and failure lines.
#include "updater/update_status.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/json.h"

namespace corvan::updater {
namespace {

using nlohmann::json;

const CurrentVersion kCurrent{"1.0.0", 10000};

TEST(UpdatePayload, NullBecomesTheThreeCommonMembers) {
  json status;
  update_payload(status, kCurrent, false);
  EXPECT_EQ(canonical_json(status),
            R"({"currentBuild":10000,"currentVersion":"1.0.0","userInitiated":false})");
}

TEST(UpdatePayload, ReplacesMembersOfTheSameName) {
  json status{
      {"state", "checking"}, {"currentVersion", "9.9.9"}, {"currentBuild", 1}, {"userInitiated", "yes"}};
  update_payload(status, kCurrent, true);
  EXPECT_EQ(canonical_json(status),
            R"({"currentBuild":10000,"currentVersion":"1.0.0","state":"checking","userInitiated":true})");
}

TEST(UpdatePayload, CurrentVersionFromTheParsedVersion) {
  auto version = parse_semantic_version("2.3.14-rc.1");
  ASSERT_TRUE(version);
  const CurrentVersion current = current_version_of(*version);
  EXPECT_EQ(current.text, "2.3.14-rc.1");
  EXPECT_EQ(current.build, 20314u);
}

TEST(StatusObjects, StatesAndTheirMembers) {
  EXPECT_EQ(canonical_json(checking_status()), R"({"state":"checking"})");
  EXPECT_EQ(canonical_json(up_to_date_status()), R"({"state":"up-to-date"})");
  EXPECT_EQ(canonical_json(ready_status()), R"({"state":"ready"})");
  EXPECT_EQ(canonical_json(failed_status(install_failed_message)),
            R"({"message":"更新没有完成，请稍后再试","state":"failed"})");
  EXPECT_EQ(canonical_json(downloading_status(0.5)), R"({"progress":0.5,"state":"downloading"})");
}

TEST(StatusObjects, DescribeUpdateSetsVersionBuildAndNotes) {
  json status = downloading_status(0.0);
  describe_update(status, "1.2.3", std::string("* a\n* b"));
  EXPECT_EQ(canonical_json(status),
            R"({"build":10203,"notes":["a","b"],"progress":0.0,"state":"downloading","version":"1.2.3"})");
  json without_notes = ready_status();
  describe_update(without_notes, "1.0.1", std::nullopt);
  EXPECT_EQ(without_notes["notes"], json::array());
}

TEST(StatusObjects, HasStateOnlyForObjectsWithState) {
  EXPECT_FALSE(has_state(json()));
  EXPECT_FALSE(has_state(json::object()));
  EXPECT_FALSE(has_state(json::array({"state"})));
  EXPECT_TRUE(has_state(json{{"state", "failed"}}));
}

struct ProgressCase {
  std::uint64_t received;
  std::optional<std::uint64_t> announced;
  double progress;
};

TEST(DownloadProgressFraction, Table) {
  const ProgressCase cases[] = {
      {0, 100, 0.0},
      {50, 100, 0.5},
      {100, 100, 1.0},
      {150, 100, 1.5},
      {5, 0, 5.0},
      {0, 0, 0.0},
      {1, 1, 1.0},
      {1234, std::nullopt, 0.0},
      {0, std::nullopt, 0.0},
      {std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max(), 1.0},
  };
  for (const ProgressCase& c : cases) {
    EXPECT_DOUBLE_EQ(download_progress(c.received, c.announced), c.progress)
        << c.received << " of " << (c.announced ? std::to_string(*c.announced) : "none");
  }
}

TEST(FailureLine, PrefixAndOneLine) {
  EXPECT_EQ(failure_line(check_failed_prefix, "x"), "Corvan update check failed: x");
  EXPECT_EQ(failure_line(install_failed_prefix, "a\nb\r\nc"), "Corvan update install failed: a b  c");
  EXPECT_EQ(failure_line(install_failed_prefix, ""), "Corvan update install failed: ");
}

}  // namespace
}  // namespace corvan::updater
