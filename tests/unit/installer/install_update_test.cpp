// The whole hand-off with a recording launcher: folder, installer file, clean-up, command line, exit.
#include "installer/install_update.h"

#include <gtest/gtest.h>

#include <regex>

#include "installer_fixture.h"

namespace corvan::installer::testing {
namespace {

class RecordingLauncher final : public InstallerLauncher {
 public:
  explicit RecordingLauncher(std::vector<std::string>& log) : log_(log) {}
  Result<void> launch(const InstallerLaunch& launch) override {
    log_.push_back("launch");
    launches.push_back(launch);
    return answer;
  }
  std::vector<InstallerLaunch> launches;
  Result<void> answer{};

 private:
  std::vector<std::string>& log_;
};

class InstallUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    launcher = std::make_shared<RecordingLauncher>(log);
    environment = InstallEnvironment{
        .temp_directory = temp.path(),
        .folder_suffix = [] { return std::string("Ab12Cd"); },
        .launcher = launcher,
        .system_root = std::nullopt,
        .end_process =
            [this](int status) {
              log.push_back("end_process");
              end_statuses.push_back(status);
            },
    };
    update.version = "1.2.0";
    update.app_name = "Corvan";
    update.install.install_mode = "passive";
    update.install.relaunch = true;
    update.install.pre_exit_cleanup = [this] { log.push_back("cleanup"); };
    update.install.resume_after_failed_launch = [this] { log.push_back("resume"); };
  }

  std::filesystem::path folder() const { return temp.path() / "Corvan-1.2.0-updater-Ab12Cd"; }

  TempDir temp;
  std::vector<std::string> log;
  std::shared_ptr<RecordingLauncher> launcher;
  InstallEnvironment environment;
  update_client::AvailableUpdate update;
  std::vector<int> end_statuses;
};

TEST_F(InstallUpdateTest, NsisPackageWithTheSettingsOfThisBuild) {
  const Bytes package = nsis_package();
  ASSERT_TRUE(install_update(update, package, environment));
  EXPECT_EQ(log, (std::vector<std::string>{"cleanup", "launch", "end_process"}));
  EXPECT_EQ(end_statuses, std::vector<int>{0});
  const std::filesystem::path installer = folder() / "Corvan-1.2.0-installer.exe";
  EXPECT_EQ(listing(temp.path()),
            (std::vector<std::string>{"Corvan-1.2.0-updater-Ab12Cd/",
                                      "Corvan-1.2.0-updater-Ab12Cd/Corvan-1.2.0-installer.exe"}));
  EXPECT_EQ(read_file(installer), std::string(package.begin(), package.end()));
  ASSERT_EQ(launcher->launches.size(), 1u);
  EXPECT_EQ(launcher->launches[0].program, installer.string());
  EXPECT_EQ(join_parameters(launcher->launches[0].parameters), "/P /UPDATE /R /ARGS");
}

TEST_F(InstallUpdateTest, NsisModesAndStartArguments) {
  struct Case {
    const char* mode;
    std::vector<std::string> start_arguments;
    const char* parameters;
  };
  const Case cases[] = {
      {"quiet", {}, "/S /UPDATE /R /ARGS"},
      {"basicUi", {}, "/UPDATE /ARGS"},
      {"passive",
       {"corvan://auth/callback?code=1", "two words"},
       R"(/P /UPDATE /R /ARGS "corvan:"//"auth"/"callback?code=1" "two words")"},
  };
  int round = 0;
  for (const Case& c : cases) {
    launcher->launches.clear();
    update.install.install_mode = c.mode;
    update.install.start_arguments = c.start_arguments;
    environment.folder_suffix = [&round] { return "round" + std::to_string(round); };
    ASSERT_TRUE(install_update(update, nsis_package(), environment)) << c.mode;
    ASSERT_EQ(launcher->launches.size(), 1u);
    EXPECT_EQ(join_parameters(launcher->launches[0].parameters), c.parameters) << c.mode;
    ++round;
  }
}

TEST_F(InstallUpdateTest, MsiPackageStartsTheWindowsInstaller) {
  environment.system_root = R"(C:\Windows)";
  ASSERT_TRUE(install_update(update, msi_package(), environment));
  const std::filesystem::path msi = folder() / "Corvan-1.2.0-installer.msi";
  EXPECT_TRUE(std::filesystem::exists(msi));
  ASSERT_EQ(launcher->launches.size(), 1u);
  EXPECT_EQ(launcher->launches[0].program, R"(C:\Windows\System32\msiexec.exe)");
  EXPECT_EQ(join_parameters(launcher->launches[0].parameters),
            "/i \"" + msi.string() + "\" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"");
}

TEST_F(InstallUpdateTest, MsiWithoutSystemRoot) {
  ASSERT_TRUE(install_update(update, msi_package(), environment));
  ASSERT_EQ(launcher->launches.size(), 1u);
  EXPECT_EQ(launcher->launches[0].program, "msiexec.exe");
}

TEST_F(InstallUpdateTest, ZipPackageStartsTheExtractedInstaller) {
  const Bytes package = make_zip({{"notes.txt", "n"}, {"Corvan_1.2.0_x64-setup.exe", "MZ inner"}});
  ASSERT_TRUE(install_update(update, package, environment));
  ASSERT_EQ(launcher->launches.size(), 1u);
  EXPECT_EQ(launcher->launches[0].program, (folder() / "Corvan_1.2.0_x64-setup.exe").string());
  EXPECT_EQ(join_parameters(launcher->launches[0].parameters), "/P /UPDATE /R /ARGS");
  EXPECT_FALSE(std::filesystem::exists(folder() / "Corvan-1.2.0-installer.exe"));
}

TEST_F(InstallUpdateTest, ZipWithAnMsiStartsTheWindowsInstaller) {
  const Bytes package = make_zip({{"Corvan.msi", "msi"}});
  ASSERT_TRUE(install_update(update, package, environment));
  ASSERT_EQ(launcher->launches.size(), 1u);
  EXPECT_EQ(launcher->launches[0].program, "msiexec.exe");
  EXPECT_EQ(launcher->launches[0].parameters[1], "\"" + (folder() / "Corvan.msi").string() + "\"");
}

TEST_F(InstallUpdateTest, UnrecognisedPackagesStartNothingAndWriteNothing) {
  for (const Bytes& package : {Bytes{'M'}, Bytes{}, bytes_of("#!/bin/sh\necho hi\n"),
                               bytes_of("\x7F"
                                        "ELF")}) {
    auto installed = install_update(update, package, environment);
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error().message, "invalid updater binary format");
  }
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(listing(temp.path()).empty());
}

TEST_F(InstallUpdateTest, AZipWithoutInstallerFailsBeforeTheCleanUp) {
  auto installed = install_update(update, make_zip({{"readme.txt", "x"}}), environment);
  ASSERT_FALSE(installed.has_value());
  EXPECT_EQ(installed.error().message, "binary for the current target not found in the archive");
  EXPECT_TRUE(log.empty());
}

TEST_F(InstallUpdateTest, AFolderThatCannotBeMadeFailsWithTheSystemMessage) {
  environment.temp_directory = temp.path() / "missing";
  auto installed = install_update(update, nsis_package(), environment);
  ASSERT_FALSE(installed.has_value());
  EXPECT_EQ(installed.error().message, path_not_found_message());
  EXPECT_TRUE(log.empty());
}

TEST_F(InstallUpdateTest, ALaunchFailureComesAfterTheCleanUpAndKeepsTheProcessWhichResumes) {
  launcher->answer = fail("The operation was canceled by the user.");
  auto installed = install_update(update, nsis_package(), environment);
  ASSERT_FALSE(installed.has_value());
  EXPECT_EQ(installed.error().message, "The operation was canceled by the user.");
  EXPECT_EQ(log, (std::vector<std::string>{"cleanup", "launch", "resume"}));
  EXPECT_TRUE(end_statuses.empty());
}

TEST_F(InstallUpdateTest, EveryAttemptUsesANewFolder) {
  environment.folder_suffix = [n = 0]() mutable { return "try" + std::to_string(n++) + "xx"; };
  launcher->answer = fail("refused");
  ASSERT_FALSE(install_update(update, nsis_package(), environment));
  ASSERT_FALSE(install_update(update, nsis_package(), environment));
  ASSERT_EQ(launcher->launches.size(), 2u);
  EXPECT_NE(launcher->launches[0].program, launcher->launches[1].program);
}

TEST(DefaultInstallEnvironment, UsesTheSystemsPieces) {
  const auto made = default_install_environment();
  ASSERT_TRUE(made.has_value()) << made.error().message;
  const InstallEnvironment& environment = *made;
  EXPECT_TRUE(environment.temp_directory.is_absolute());
  EXPECT_TRUE(std::filesystem::is_directory(environment.temp_directory));
  EXPECT_TRUE(std::regex_match(environment.folder_suffix(), std::regex("[A-Za-z0-9]{6}")));
  EXPECT_NE(dynamic_cast<SystemLauncher*>(environment.launcher.get()), nullptr);
  EXPECT_TRUE(static_cast<bool>(environment.end_process));
}

}  // namespace
}  // namespace corvan::installer::testing
