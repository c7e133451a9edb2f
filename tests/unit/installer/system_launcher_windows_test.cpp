// Starting the installer through the Windows shell: the joined parameter string reaches the program as
// the arguments the installer's own command-line parsing sees, and a program that is not there fails
// with the system's message and starts nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "installer/installer_launcher.h"
#include "installer_fixture.h"

namespace corvan::installer::testing {
namespace {

using namespace std::chrono_literals;

class SystemLauncherWindows : public ::testing::Test {
 protected:
  std::filesystem::path copy_recording_installer() {
    const std::filesystem::path installer = temp.path() / "Corvan-1.2.0-installer.exe";
    std::filesystem::copy_file(CORVAN_RECORD_ARGUMENTS_EXE, installer);
    return installer;
  }

  // Waits (generously) for the stand-in's record.
  std::optional<std::string> wait_for_record() {
    const std::filesystem::path record = temp.path() / "arguments.txt";
    for (auto deadline = std::chrono::steady_clock::now() + 120s;
         std::chrono::steady_clock::now() < deadline;) {
      if (std::filesystem::exists(record)) return read_file(record);
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

  TempDir temp;
  SystemLauncher launcher;
};

TEST_F(SystemLauncherWindows, TheShellStartsTheProgramWithTheJoinedParameters) {
  const auto installer = copy_recording_installer();
  // As the NSIS hand-off builds them: quoted start arguments after /ARGS.
  auto launched = launcher.launch(
      {installer.string(), {"/P", "/UPDATE", "/R", "/ARGS", "\"a b\"", "\"corvan://auth/x?y=1\"", "plain"}});
  ASSERT_TRUE(launched.has_value()) << launched.error().message;
  const auto record = wait_for_record();
  ASSERT_TRUE(record.has_value()) << "the installer did not run";
  EXPECT_EQ(*record, "/P\n/UPDATE\n/R\n/ARGS\na b\ncorvan://auth/x?y=1\nplain\ndone\n");
}

TEST_F(SystemLauncherWindows, AMissingProgramFailsWithTheSystemsMessage) {
  auto launched = launcher.launch({(temp.path() / "missing-installer.exe").string(), {"/P"}});
  ASSERT_FALSE(launched.has_value());
  EXPECT_FALSE(launched.error().message.empty());
  EXPECT_TRUE(listing(temp.path()).empty());
}

}  // namespace
}  // namespace corvan::installer::testing
