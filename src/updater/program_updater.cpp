#include "updater/program_updater.h"

#include <memory>
#include <utility>

#include "bridge/page_event.h"
#include "installer/install_update.h"
#include "update_client/http_transport.h"
#include "updater/asio_runtime.h"

namespace corvan::updater {
namespace {

std::optional<std::string> bundle_type_of(manifest::InstallerKind kind) {
  switch (kind) {
    case manifest::InstallerKind::nsis:
      return "nsis";
    case manifest::InstallerKind::msi:
      return "msi";
    case manifest::InstallerKind::none:
      return std::nullopt;
  }
  return std::nullopt;
}

Result<update_client::UpdateSettings> update_settings_of(const manifest::ApplicationManifest& manifest) {
  const auto settings = manifest.plugin_settings("updater");
  return update_client::read_update_settings(settings ? *settings : nlohmann::json::object());
}

}  // namespace

update_client::RunningProgram running_program(const manifest::ApplicationManifest& manifest,
                                              std::vector<std::string> start_arguments,
                                              std::function<void()> pre_exit_cleanup,
                                              std::function<void()> resume_after_failed_launch) {
  update_client::RunningProgram program{
      .current_version = manifest.package.version,
      .app_name = manifest.package.name,
      .bundle_type = bundle_type_of(manifest.installer_kind),
      .start_arguments = std::move(start_arguments),
      .pre_exit_cleanup = std::move(pre_exit_cleanup),
      .resume_after_failed_launch = std::move(resume_after_failed_launch),
      .executable_path = update_client::running_executable_path,
  };
  program.arch = std::string(update_client::build_arch());
  return program;
}

UpdaterServices program_updater_services(host::Host& host, const manifest::ApplicationManifest& manifest,
                                         std::vector<std::string> start_arguments,
                                         std::function<void()> pre_exit_cleanup,
                                         std::function<void()> resume_after_failed_launch) {
  auto program = std::make_shared<const update_client::RunningProgram>(
      running_program(manifest, std::move(start_arguments), std::move(pre_exit_cleanup),
                      std::move(resume_after_failed_launch)));
  auto install_environment =
      std::make_shared<const Result<installer::InstallEnvironment>>(installer::default_install_environment());

  UpdateOperations operations{
      .check_update = [&manifest, program]() -> Result<std::optional<AvailableUpdate>> {
        auto settings = TRY(update_settings_of(manifest));
        const auto transport = update_client::system_http_transport();
        return update_client::check_update(settings, *program, *transport);
      },
      .download_update =
          [](const AvailableUpdate& update, const OnChunk& on_chunk) {
            const auto transport = update_client::system_http_transport();
            return update_client::download_update(update, on_chunk, *transport);
          },
      .install_update =
          [install_environment](const AvailableUpdate& update, std::span<const std::uint8_t> package) {
            if (!*install_environment) return Result<void>(std::unexpected(install_environment->error()));
            return installer::install_update(update, package, **install_environment);
          },
  };
  return UpdaterServices{
      .current_version = manifest.package.version,
      .operations = std::move(operations),
      .raise_event =
          [&host](const nlohmann::json& detail) {
            bridge::emit_page_event(host, bridge::app_update_event, detail);
          },
      .runtime = std::make_shared<AsioRuntime>(),
  };
}

}  // namespace corvan::updater
