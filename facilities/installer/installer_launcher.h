// Starting the installer program, independent of the host system. On Windows the system shell starts
// it with the joined parameter string; on Linux it is spawned directly with an argument vector. Neither
// goes through a command interpreter.
#pragma once

#include <string>
#include <vector>

#include "support/error.h"

namespace corvan::installer {

struct InstallerLaunch {
  std::string program;                  // the installer file, or the Windows Installer program
  std::vector<std::string> parameters;  // joined with single spaces where the system takes one string
};

class InstallerLauncher {
 public:
  virtual ~InstallerLauncher() = default;
  // Starts the program and returns without waiting for it; the system's message when it cannot start.
  virtual Result<void> launch(const InstallerLaunch& launch) = 0;
};

// The system's way of starting a program that outlives this one (platform/system/program_start.h): on
// Windows the shell's "open" with the joined parameter string, on Linux posix_spawn of the argument
// vector. The program is never searched for in PATH and never handed to a command interpreter.
class SystemLauncher final : public InstallerLauncher {
 public:
  Result<void> launch(const InstallerLaunch& launch) override;
};

}  // namespace corvan::installer
