// Starting a program with an argument vector, never through a shell: a tiny script installer records
// the arguments it received.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "installer/installer_launcher.h"
#include "installer_fixture.h"

namespace corvan::installer::testing {
namespace {

using namespace std::chrono_literals;

class SystemLauncherTest : public ::testing::Test {
 protected:
  // A script that writes each argument on a line of its own, then a last line "done".
  std::filesystem::path make_recording_installer() {
    const std::filesystem::path script = temp.path() / "installer.sh";
    write_file(script,
               "#!/bin/sh\nout=\"$(dirname \"$0\")/arguments.txt\"\nfor a in \"$@\"; do printf '%s\\n' "
               "\"$a\"; done > \"$out.part\"\n"
               "echo done >> \"$out.part\"\nmv \"$out.part\" \"$out\"\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
  }

  // Waits (generously) for the script's record.
  std::optional<std::string> wait_for_record() {
    const std::filesystem::path record = temp.path() / "arguments.txt";
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < deadline;) {
      if (std::filesystem::exists(record)) return read_file(record);
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  TempDir temp;
  SystemLauncher launcher;
};

TEST_F(SystemLauncherTest, PassesEachParameterAsOneArgumentWithoutAShell) {
  const auto script = make_recording_installer();
  const std::vector<std::string> parameters{"/P",       "/UPDATE",        "/R", "/ARGS",
                                            R"("a b")", "$(touch pwned)", "*",  "semi;colon"};
  ASSERT_TRUE(launcher.launch({script.string(), parameters}));
  const auto record = wait_for_record();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(*record, "/P\n/UPDATE\n/R\n/ARGS\n\"a b\"\n$(touch pwned)\n*\nsemi;colon\ndone\n");
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "pwned"));
}

TEST_F(SystemLauncherTest, AFileWithoutExecutePermissionIsNotStarted) {
  const std::filesystem::path installer = temp.path() / "Corvan-1.2.0-installer.exe";
  write_file(installer, "MZ not for this system");
  std::filesystem::permissions(installer,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  auto launched = launcher.launch({installer.string(), {"/P"}});
  ASSERT_FALSE(launched.has_value());
  EXPECT_EQ(launched.error().message, "Permission denied");
}

TEST_F(SystemLauncherTest, AnExecutableOfAnotherSystemIsNotStarted) {
  const std::filesystem::path installer = temp.path() / "setup.exe";
  write_file(installer, "MZ\x90\x00 windows executable");
  std::filesystem::permissions(installer, std::filesystem::perms::owner_all);
  auto launched = launcher.launch({installer.string(), {}});
  ASSERT_FALSE(launched.has_value());
  EXPECT_EQ(launched.error().message, "Exec format error");
}

TEST_F(SystemLauncherTest, AMissingProgramIsNotSearchedFor) {
  // A bare name is not looked up in PATH: "sh" is a file in the working directory or nothing.
  for (const char* program : {"msiexec.exe", "sh", ""}) {
    auto launched = launcher.launch({program, {"/i"}});
    ASSERT_FALSE(launched.has_value()) << program;
    EXPECT_EQ(launched.error().message, "No such file or directory") << program;
  }
}

}  // namespace
}  // namespace corvan::installer::testing
