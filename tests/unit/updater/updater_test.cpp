// The coordinator's states and events over a scripted update client, installer and runtime.
#include <gtest/gtest.h>

#include <stdexcept>

#include "updater/update_status.h"
#include "updater_fixture.h"

namespace corvan::updater::testing {
namespace {

json common(json status, bool user_initiated) {
  status["currentVersion"] = "1.0.0";
  status["currentBuild"] = 10000;
  status["userInitiated"] = user_initiated;
  return status;
}

json described(json status, std::string version, std::uint32_t build, std::vector<std::string> notes) {
  status["version"] = std::move(version);
  status["build"] = build;
  status["notes"] = std::move(notes);
  return status;
}

// ---- A check with nothing held -------------------------------------------------------------------

TEST_F(UpdaterTest, CheckWithoutUpdateReportsCheckingThenUpToDate) {
  Updater& u = make_updater();
  u.check_for_updates(true);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(canonical_json(events[0]),
            R"({"currentBuild":10000,"currentVersion":"1.0.0","state":"checking","userInitiated":true})");
  EXPECT_TRUE(u.check_running());

  runtime->run_tasks();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(canonical_json(events[1]),
            R"({"currentBuild":10000,"currentVersion":"1.0.0","state":"up-to-date","userInitiated":true})");
  EXPECT_FALSE(u.check_running());
  EXPECT_EQ(client.checks, 1);
  EXPECT_EQ(client.downloads, 0);
  EXPECT_TRUE(error_lines.empty());
  // Stored without the common members.
  EXPECT_EQ(u.last_status(), json({{"state", "up-to-date"}}));
}

TEST_F(UpdaterTest, TheServerIsAskedOnlyOnTheRuntime) {
  Updater& u = make_updater();
  u.check_for_updates(false);
  EXPECT_EQ(client.checks, 0);
  EXPECT_EQ(runtime->pending_tasks(), 1u);
  runtime->run_tasks();
  EXPECT_EQ(client.checks, 1);
}

TEST_F(UpdaterTest, FailedCheckWritesOneLineAndTellsThePageTheFixedMessage) {
  client.check_answers = {fail("Could not fetch a valid release JSON from the remote")};
  Updater& u = make_updater();
  u.check_for_updates(false);
  runtime->run_tasks();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1],
            common(json{{"state", "failed"}, {"message", "暂时无法检查 App 更新，请稍后再试"}}, false));
  EXPECT_EQ(error_lines,
            std::vector<std::string>{
                "Corvan update check failed: Could not fetch a valid release JSON from the remote"});
  EXPECT_FALSE(u.check_running());
}

TEST_F(UpdaterTest, AFailureDescriptionWithLineBreaksStaysOnOneLine) {
  client.check_answers = {fail("syntax error\r\nat line 2\ncolumn 4")};
  make_updater().check_for_updates(false);
  runtime->run_tasks();
  EXPECT_EQ(error_lines,
            std::vector<std::string>{"Corvan update check failed: syntax error  at line 2 column 4"});
}

TEST_F(UpdaterTest, AThrowingClientCountsAsAFailedCheck) {
  UpdaterServices s = services();
  s.operations.check_update = []() -> Result<std::optional<AvailableUpdate>> {
    throw std::runtime_error("bad");
  };
  updater.emplace(std::move(s));
  updater->check_for_updates(true);
  runtime->run_tasks();
  EXPECT_EQ(states(), (std::vector<std::string>{"checking", "failed"}));
  EXPECT_EQ(error_lines, std::vector<std::string>{"Corvan update check failed: bad"});
  EXPECT_FALSE(updater->check_running());
}

TEST_F(UpdaterTest, WithoutARuntimeTheCheckFailsInsteadOfStayingRunning) {
  UpdaterServices s = services();
  s.runtime = nullptr;
  updater.emplace(std::move(s));
  updater->check_for_updates(true);
  EXPECT_EQ(states(), (std::vector<std::string>{"checking", "failed"}));
  EXPECT_FALSE(updater->check_running());
  EXPECT_EQ(client.checks, 0);
}

// ---- Download and progress -----------------------------------------------------------------------

TEST_F(UpdaterTest, OneChunkWithAnnouncedSizeGivesProgressOneThenReady) {
  client.check_answers = {std::optional(offered_update("1.2.3", "- Faster start"))};
  client.chunks = {{4096}};
  client.announced_length = 4096;
  Updater& u = make_updater();
  u.check_for_updates(true);
  runtime->run_tasks();

  ASSERT_EQ(states(), (std::vector<std::string>{"checking", "downloading", "ready"}));
  EXPECT_EQ(events[1], common(described(json{{"state", "downloading"}, {"progress", 1.0}}, "1.2.3", 10203,
                                        {"Faster start"}),
                              true));
  EXPECT_EQ(events[2], common(described(json{{"state", "ready"}}, "1.2.3", 10203, {"Faster start"}), true));
  EXPECT_EQ(canonical_json(events[2]),
            R"({"build":10203,"currentBuild":10000,"currentVersion":"1.0.0","notes":["Faster start"],)"
            R"("state":"ready","userInitiated":true,"version":"1.2.3"})");
  EXPECT_EQ(u.held_version(), "1.2.3");
  EXPECT_FALSE(u.check_running());
}

TEST_F(UpdaterTest, ProgressIsZeroWhenNoSizeWasAnnounced) {
  client.check_answers = {std::optional(offered_update("1.1.0"))};
  client.chunks = {{100}, {100, 300ms}, {100, 300ms}};
  client.announced_length = std::nullopt;
  make_updater().check_for_updates(false);
  runtime->run_tasks();
  ASSERT_EQ(states(),
            (std::vector<std::string>{"checking", "downloading", "downloading", "downloading", "ready"}));
  for (std::size_t i = 1; i <= 3; ++i) EXPECT_EQ(events[i]["progress"], 0.0) << i;
}

TEST_F(UpdaterTest, ProgressIsThrottledToOneReportPer250Milliseconds) {
  client.check_answers = {std::optional(offered_update("1.1.0"))};
  // Arrival times 0, 100, 200, 250, 260, 600 ms: reports at 0, 250 and 600.
  client.chunks = {{10}, {10, 100ms}, {10, 100ms}, {10, 50ms}, {10, 10ms}, {50, 340ms}};
  client.announced_length = 100;
  make_updater().check_for_updates(false);
  runtime->run_tasks();
  ASSERT_EQ(states(),
            (std::vector<std::string>{"checking", "downloading", "downloading", "downloading", "ready"}));
  EXPECT_DOUBLE_EQ(events[1]["progress"].get<double>(), 0.1);
  EXPECT_DOUBLE_EQ(events[2]["progress"].get<double>(), 0.4);
  EXPECT_DOUBLE_EQ(events[3]["progress"].get<double>(), 1.0);
}

TEST_F(UpdaterTest, ProgressIsNotClampedWhenMoreThanAnnouncedArrives) {
  client.check_answers = {std::optional(offered_update("1.1.0"))};
  client.chunks = {{30}};
  client.announced_length = 20;
  make_updater().check_for_updates(false);
  runtime->run_tasks();
  EXPECT_DOUBLE_EQ(events[1]["progress"].get<double>(), 1.5);
}

TEST_F(UpdaterTest, AnAnnouncedSizeOfZeroCountsAsOne) {
  client.check_answers = {std::optional(offered_update("1.1.0"))};
  client.chunks = {{3}};
  client.announced_length = 0;
  make_updater().check_for_updates(false);
  runtime->run_tasks();
  EXPECT_DOUBLE_EQ(events[1]["progress"].get<double>(), 3.0);
}

TEST_F(UpdaterTest, FailedDownloadOrVerificationLeavesNothingHeld) {
  client.check_answers = {std::optional(offered_update("1.1.0"))};
  client.chunks = {{10}};
  client.announced_length = 10;
  client.download_failure = "The signature verification failed";
  Updater& u = make_updater();
  u.check_for_updates(true);
  runtime->run_tasks();
  EXPECT_EQ(states(), (std::vector<std::string>{"checking", "downloading", "failed"}));
  EXPECT_EQ(events[2]["message"], "暂时无法检查 App 更新，请稍后再试");
  EXPECT_EQ(error_lines,
            std::vector<std::string>{"Corvan update check failed: The signature verification failed"});
  EXPECT_EQ(u.held_version(), std::nullopt);
  EXPECT_FALSE(u.check_running());
}

// ---- Requests while a check runs or an update is held --------------------------------------------

TEST_F(UpdaterTest, ACheckWhileOneRunsResendsTheCurrentStatusWithItsOwnFlag) {
  Updater& u = make_updater();
  u.check_for_updates(false);
  u.check_for_updates(true);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], common(json{{"state", "checking"}}, true));
  EXPECT_EQ(runtime->pending_tasks(), 1u);  // no second check task
  EXPECT_EQ(u.last_status(), json({{"state", "checking"}}));

  runtime->run_tasks();
  ASSERT_EQ(events.size(), 3u);
  // The final status carries the flag of the request that started the check.
  EXPECT_EQ(events[2], common(json{{"state", "up-to-date"}}, false));
  EXPECT_EQ(client.checks, 1);
}

TEST_F(UpdaterTest, ACheckDuringTheDownloadResendsTheLastProgress) {
  client.check_answers = {std::optional(offered_update("1.1.0"))};
  client.chunks = {{50}, {50, 10ms}};
  client.announced_length = 100;
  client.before_chunk = [this](std::size_t index) {
    if (index == 1) updater->check_for_updates(true);
  };
  make_updater().check_for_updates(false);
  runtime->run_tasks();
  ASSERT_EQ(states(), (std::vector<std::string>{"checking", "downloading", "downloading", "ready"}));
  json resent = events[1];
  resent["userInitiated"] = true;
  EXPECT_EQ(events[2], resent);
  EXPECT_EQ(events[1]["userInitiated"], false);
  EXPECT_EQ(events[3]["userInitiated"], false);
  EXPECT_EQ(client.checks, 1);
}

TEST_F(UpdaterTest, ACheckAfterReadyDescribesTheHeldUpdateWithoutAskingTheServer) {
  client.check_answers = {std::optional(offered_update("1.2.0", "Notes"))};
  client.chunks = {{10}};
  client.announced_length = 10;
  Updater& u = make_updater();
  u.check_for_updates(false);
  runtime->run_tasks();
  events.clear();

  u.check_for_updates(true);
  EXPECT_TRUE(events.empty());  // no "checking" while an update is held
  runtime->run_tasks();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], common(described(json{{"state", "ready"}}, "1.2.0", 10200, {"Notes"}), true));
  EXPECT_EQ(client.checks, 1);
  EXPECT_EQ(client.downloads, 1);
  EXPECT_EQ(u.held_version(), "1.2.0");
}

// ---- Re-sending ----------------------------------------------------------------------------------

TEST_F(UpdaterTest, ResendBeforeAnyStatusRaisesNothing) {
  make_updater().resend_update_status();
  EXPECT_TRUE(events.empty());
}

TEST_F(UpdaterTest, ResendRaisesTheLastStatusWithTheFlagFalseAndChangesNothing) {
  Updater& u = make_updater();
  u.check_for_updates(true);
  runtime->run_tasks();
  u.resend_update_status();
  u.resend_update_status();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2], common(json{{"state", "up-to-date"}}, false));
  EXPECT_EQ(events[3], events[2]);
  EXPECT_EQ(u.last_status(), json({{"state", "up-to-date"}}));
}

// ---- Installation --------------------------------------------------------------------------------

class UpdaterInstallTest : public UpdaterTest {
 protected:
  Updater& updater_holding(std::string version) {
    client.check_answers = {std::optional(offered_update(std::move(version)))};
    client.chunks = {{7}};
    client.announced_length = 7;
    Updater& u = make_updater();
    u.check_for_updates(false);
    runtime->run_tasks();
    EXPECT_EQ(u.held_version().has_value(), true);
    events.clear();
    return u;
  }
};

TEST_F(UpdaterInstallTest, InstallBeforeAnyStatusRaisesNothing) {
  Updater& u = make_updater();
  u.install_app_update();
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(client.installed_versions.empty());
}

TEST_F(UpdaterInstallTest, InstallWithNothingHeldResendsTheLastStatus) {
  Updater& u = make_updater();
  u.check_for_updates(true);
  runtime->run_tasks();
  events.clear();
  u.install_app_update();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], common(json{{"state", "up-to-date"}}, false));
  EXPECT_TRUE(client.installed_versions.empty());
}

TEST_F(UpdaterInstallTest, ASuccessfulInstallRaisesNothing) {
  Updater& u = updater_holding("1.3.0");
  client.install_answer = {};
  u.install_app_update();
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(client.installed_versions, std::vector<std::string>{"1.3.0"});
  EXPECT_EQ(client.installed_sizes, std::vector<std::size_t>{7});
  EXPECT_EQ(u.held_version(), std::nullopt);
}

TEST_F(UpdaterInstallTest, AFailedInstallReportsAndASecondRequestOnlyResends) {
  Updater& u = updater_holding("1.3.0");
  client.install_answer = fail("Permission denied");
  u.install_app_update();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], common(json{{"state", "failed"}, {"message", "更新没有完成，请稍后再试"}}, true));
  EXPECT_EQ(error_lines, std::vector<std::string>{"Corvan update install failed: Permission denied"});
  EXPECT_EQ(u.held_version(), std::nullopt);

  u.install_app_update();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], common(json{{"state", "failed"}, {"message", "更新没有完成，请稍后再试"}}, false));
  EXPECT_EQ(client.installed_versions.size(), 1u);
}

TEST_F(UpdaterInstallTest, AfterAFailedInstallTheNextCheckDownloadsAgain) {
  Updater& u = updater_holding("1.3.0");
  u.install_app_update();
  events.clear();
  u.check_for_updates(false);
  runtime->run_tasks();
  EXPECT_EQ(states(), (std::vector<std::string>{"checking", "downloading", "ready"}));
  EXPECT_EQ(client.checks, 2);
  EXPECT_EQ(client.downloads, 2);
}

// ---- Versions ------------------------------------------------------------------------------------

TEST_F(UpdaterTest, BuildNumbersOfTheRunningAndTheOfferedVersion) {
  struct Case {
    const char* offered;
    std::uint32_t build;
  };
  for (const Case& c :
       {Case{"1.2.3", 10203}, Case{"2.0.0-beta.1", 20000}, Case{"1.10.99", 11099}, Case{"1.2.3+7", 10200}}) {
    events.clear();
    client = ScriptedClient{};
    client.check_answers = {std::optional(offered_update(c.offered))};
    client.chunks = {{1}};
    updater.reset();
    make_updater().check_for_updates(false);
    runtime->run_tasks();
    ASSERT_EQ(events.size(), 3u) << c.offered;
    EXPECT_EQ(events[2]["currentBuild"], 10000) << c.offered;
    EXPECT_EQ(events[2]["build"], c.build) << c.offered;
    EXPECT_EQ(events[2]["version"], c.offered);
  }
}

TEST_F(UpdaterTest, ReleaseNotesBecomeDisplayLines) {
  struct Case {
    const char* notes;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases{
      {"- First\r\n\r\n* Second\r\n\xE2\x80\xA2  Third  \r\n", {"First", "Second", "Third"}},
      {"---", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    events.clear();
    client = ScriptedClient{};
    client.check_answers = {std::optional(offered_update("1.2.3", c.notes))};
    client.chunks = {{1}};
    updater.reset();
    make_updater().check_for_updates(false);
    runtime->run_tasks();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2]["notes"], json(c.lines)) << c.notes;
  }
}

TEST_F(UpdaterTest, AReleaseWithoutNotesHasAnEmptyNotesArray) {
  client.check_answers = {std::optional(offered_update("1.2.3"))};
  client.chunks = {{1}};
  make_updater().check_for_updates(false);
  runtime->run_tasks();
  EXPECT_EQ(events[2]["notes"], json::array());
}

}  // namespace
}  // namespace corvan::updater::testing
