// The installer hand-off: writes the verified package to a new temporary folder, recognises the
// installer in it, runs the application's pre-exit clean-up, starts the installer with the switches of
// the install mode and ends this process with status 0, so that the installer can replace the
// program's files and relaunch it. Runs on the main thread when the page asks for the installation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "installer/installer_launcher.h"
#include "installer/installer_parameters.h"
#include "installer/package_kind.h"
#include "platform/system/new_file.h"
#include "support/error.h"
#include "update_client/update_client.h"

namespace corvan::installer {

// What the hand-off takes from the system; the program's defaults come from
// default_install_environment, tests put in their own.
struct InstallEnvironment {
  std::filesystem::path temp_directory;         // where the update folder is made
  std::function<std::string()> folder_suffix;   // six random letters and digits
  std::shared_ptr<InstallerLauncher> launcher;  // starts the installer
  std::optional<std::string> system_root;       // SYSTEMROOT, for the Windows Installer's path
  // Ends the process with the status at once (stdio flushed, no exit handlers, no waiting for
  // background work). A test's stand-in may return; install_update then returns success.
  std::function<void(int status)> end_process;
};

// The user's temporary folder, libsodium random suffixes, SystemLauncher, SYSTEMROOT from the
// environment, and end_process_now. Fails only when the system cannot tell its temporary folder.
Result<InstallEnvironment> default_install_environment();

// Flushes the standard streams and ends the process with the status; nothing else runs.
[[noreturn]] void end_process_now(int status);

// The installer file and how it is started, once the package has been written out. The file is held
// open (system::HeldFile) from the check that it holds the verified bytes until this record ends, so
// nobody can change or replace it before the installer's process has started.
struct PreparedInstaller {
  std::filesystem::path folder;
  std::filesystem::path installer;
  InstallerKind kind;
  system::HeldFile held;
};

// Steps 1 to 3: kind, folder, installer file (the package itself, or the first exe/msi from the ZIP).
Result<PreparedInstaller> prepare_installer(const update_client::AvailableUpdate& update,
                                            std::span<const std::uint8_t> package,
                                            const InstallEnvironment& environment);

// The program and parameters that start the prepared installer with the update's install settings.
Result<InstallerLaunch> installer_launch(const PreparedInstaller& prepared,
                                         const update_client::InstallSettings& settings,
                                         const std::optional<std::string>& system_root);

// The whole hand-off. Does not return when the installer has started: the process ends with status 0.
// Returns the error otherwise; a failure to start the installer comes after the pre-exit clean-up.
Result<void> install_update(const update_client::AvailableUpdate& update,
                            std::span<const std::uint8_t> package, const InstallEnvironment& environment);

}  // namespace corvan::installer
