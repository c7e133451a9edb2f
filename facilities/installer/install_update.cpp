#include "installer/install_update.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "installer/update_folder.h"
#include "installer/zip_extraction.h"
#include "platform/system/new_file.h"
#include "platform/system/temp_folder.h"
#include "support/try.h"

namespace corvan::installer {
namespace {

std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string installer_file_name(const update_client::AvailableUpdate& update, InstallerKind kind) {
  return update.app_name + "-" + update.version + "-installer" +
         (kind == InstallerKind::msi ? ".msi" : ".exe");
}

}  // namespace

void end_process_now(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

Result<InstallEnvironment> default_install_environment() {
  auto temp_directory = TRY(system::user_temp_folder());
  return InstallEnvironment{
      .temp_directory = temp_directory,
      .folder_suffix = [] { return random_folder_suffix(sodium_uniform_random); },
      .launcher = std::make_shared<SystemLauncher>(),
      .system_root = environment_variable("SYSTEMROOT"),
      .end_process = [](int status) { end_process_now(status); },
  };
}

Result<PreparedInstaller> prepare_installer(const update_client::AvailableUpdate& update,
                                            std::span<const std::uint8_t> package,
                                            const InstallEnvironment& environment) {
  auto kind = TRY(package_kind_of(package));
  if (!environment.folder_suffix) return fail("no source of folder names");
  auto folder = TRY(create_update_folder(environment.temp_directory, update.app_name, update.version,
                                         environment.folder_suffix));

  if (kind == PackageKind::zip) {
    auto extracted = TRY(extract_installer_from_zip(package, folder));
    auto held = TRY(system::HeldFile::hold_unchanged(extracted.path, extracted.bytes));
    return PreparedInstaller{folder, extracted.path, extracted.kind, std::move(held)};
  }
  const InstallerKind installer_kind = kind == PackageKind::msi ? InstallerKind::msi : InstallerKind::nsis;
  std::filesystem::path installer = folder / installer_file_name(update, installer_kind);
  TRY(system::write_new_file(installer, package));
  // From here until the installer has started, the file holds exactly the verified package.
  auto held = TRY(system::HeldFile::hold_unchanged(installer, package));
  return PreparedInstaller{folder, std::move(installer), installer_kind, std::move(held)};
}

Result<InstallerLaunch> installer_launch(const PreparedInstaller& prepared,
                                         const update_client::InstallSettings& settings,
                                         const std::optional<std::string>& system_root) {
  auto mode = TRY(parse_install_mode(settings.install_mode));
  const InstallerCommandOptions options{
      .mode = mode,
      .installer_args = settings.installer_args,
      .start_arguments = settings.start_arguments,
      .relaunch = settings.relaunch,
  };
  if (prepared.kind == InstallerKind::nsis) {
    return InstallerLaunch{prepared.installer.string(), nsis_parameters(options)};
  }
  return InstallerLaunch{msiexec_program(system_root), msi_parameters(prepared.installer.string(), options)};
}

Result<void> install_update(const update_client::AvailableUpdate& update,
                            std::span<const std::uint8_t> package, const InstallEnvironment& environment) {
  auto prepared = TRY(prepare_installer(update, package, environment));
  auto launch = TRY(installer_launch(prepared, update.install, environment.system_root));

  if (update.install.pre_exit_cleanup) update.install.pre_exit_cleanup();

  Result<void> launched = fail("no installer launcher");
  if (environment.launcher) launched = environment.launcher->launch(launch);
  if (!launched) {
    // The process goes on: it must be the one instance again, or a later start (a sign-in link) would
    // find nobody and open a second window.
    if (update.install.resume_after_failed_launch) update.install.resume_after_failed_launch();
    return launched;
  }
  // The installer runs: leave at once so that it can replace the program's files. The update folder
  // stays for the installer.
  if (environment.end_process) environment.end_process(0);
  return {};
}

}  // namespace corvan::installer
