// The Updater as the program runs it: the update client over the system's HTTP client with the manifest's
// "updater" settings, the installer hand-off, status events raised in the main window's page, and a small
// Asio thread pool for the schedule, the checks and the downloads.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "manifest/manifest.h"
#include "platform/host.h"
#include "update_client/update_settings.h"
#include "updater/updater.h"

namespace corvan::updater {

// What the update client is told about the running program: the manifest's version and package name,
// the bundle type recorded at packaging, this process's start arguments, the pre-exit clean-up and its
// undoing after a failed installer launch.
update_client::RunningProgram running_program(const manifest::ApplicationManifest& manifest,
                                              std::vector<std::string> start_arguments,
                                              std::function<void()> pre_exit_cleanup,
                                              std::function<void()> resume_after_failed_launch);

// The services of the program's Updater. The host and the manifest must outlive it. Each check reads
// the update settings from the manifest afresh; a failure to read them is that check's failure.
UpdaterServices program_updater_services(host::Host& host, const manifest::ApplicationManifest& manifest,
                                         std::vector<std::string> start_arguments,
                                         std::function<void()> pre_exit_cleanup,
                                         std::function<void()> resume_after_failed_launch);

}  // namespace corvan::updater
