// The command lines the installers are started with, as pure functions of the install settings.
//
// NSIS installer: [mode] /UPDATE [/R] /ARGS <start arguments, quoted> <installer arguments>
// MSI package:    /i "<msi path>" <mode> /promptrestart <installer arguments>
//                 AUTOLAUNCHAPP=True LAUNCHAPPARGS="<start arguments, prepared>"
// The parameters are joined with single spaces into the one parameter string the system shell takes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace corvan::installer {

enum class InstallMode {
  basic_ui,  // "basicUi": the installer's own minimal interface
  quiet,     // "quiet": no interface at all
  passive,   // "passive": progress only, no questions (also when nothing is configured)
};

// "basicUi", "quiet" or "passive", exactly; anything else is an error naming it.
Result<InstallMode> parse_install_mode(std::string_view text);

// NSIS: none for basicUi, "/S" for quiet, "/P" for passive.
std::optional<std::string_view> nsis_mode_argument(InstallMode mode);
// MSI: "/qb+" for basicUi, "/quiet" for quiet, "/passive" for passive.
std::string_view msi_mode_argument(InstallMode mode);

// One start argument after "/ARGS", by the usual Windows command-line convention: enclosed in double
// quotes when it is empty or holds a space, a tab or "/"; every double quote written as backslash and
// quote, with the backslashes right before it doubled; when enclosed, the backslashes right before the
// closing quote doubled too. Other characters are kept, except that every run of "/" is written between
// a closing and an opening quote ("/" becomes "\"/\""), which CommandLineToArgvW removes again: NSIS's
// own command-line parser ends a quoted token at any quote, escaped or not, and would otherwise take a
// "/S" or "/D=" after an argument's quote for its own switch.
std::string quote_nsis_argument(std::string_view argument);

// One start argument for the LAUNCHAPPARGS property, which Windows Installer reads as a quoted value
// in which a doubled quote stands for one: unchanged when it holds no space, tab or double quote; an
// empty one becomes four double quotes. Otherwise it is enclosed in quotes by the usual Windows
// convention (quotes escaped with a backslash, the backslashes before a quote and before the closing
// quote doubled) and then every quote is doubled, except that an argument beginning with "-" and
// holding "=" keeps the part up to its first "=" outside the quotes (when that part needs none):
// -name=""value"".
std::string launch_app_argument(std::string_view argument);

struct InstallerCommandOptions {
  InstallMode mode = InstallMode::passive;
  std::vector<std::string> installer_args;   // extra arguments, appended unchanged
  std::vector<std::string> start_arguments;  // this process's arguments, for the relaunch
  bool relaunch = true;                      // ask the installer to start the application again
};

// Mode argument (if any), "/UPDATE"; with relaunch: "/R" (not for basicUi), "/ARGS" and each quoted
// start argument; then the installer arguments.
std::vector<std::string> nsis_parameters(const InstallerCommandOptions& options);

// "/i", the package path in double quotes, the mode argument, "/promptrestart", the installer
// arguments; with relaunch: "AUTOLAUNCHAPP=True" and LAUNCHAPPARGS="<prepared arguments joined by
// single spaces>".
std::vector<std::string> msi_parameters(std::string_view msi_path, const InstallerCommandOptions& options);

// The Windows Installer program: SYSTEMROOT + "\System32\msiexec.exe", or "msiexec.exe" without it.
std::string msiexec_program(const std::optional<std::string>& system_root);

// The parameters joined with single spaces.
std::string join_parameters(std::span<const std::string> parameters);

}  // namespace corvan::installer
