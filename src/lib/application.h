// The assembled application: the host it runs on, the manifest, the shared state objects (Shell and
// Updater), the one page command and the facilities, together with the setup hook that creates the
// main window once the event loop runs.
//
// Lifetime: created once at start-up and kept until the process ends; every handler and task given to
// the host refers to it. Main thread only, except the state objects, which guard themselves.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bridge/shell.h"
#include "config/url_rules.h"
#include "config/web_origin.h"
#include "lib/facility.h"
#include "manifest/manifest.h"
#include "platform/host.h"
#include "support/error.h"
#include "updater/updater.h"

namespace corvan::app {

// Where the setup hook takes the web origin from; the build's compiled-in settings in the program.
using WebOriginSource = std::function<Result<config::WebOrigin>()>;

// What the Updater is built with: in the program the update client, the installer hand-off, page
// events and a thread pool (updater/program_updater.h). pre_exit_cleanup runs the facilities' exit
// handling before an installer takes over the process; resume_after_failed_launch undoes it when the
// installer could not be started.
using UpdaterServicesFactory = std::function<updater::UpdaterServices(
    host::Host& host, const manifest::ApplicationManifest& manifest, std::vector<std::string> args,
    std::function<void()> pre_exit_cleanup, std::function<void()> resume_after_failed_launch)>;

class Application {
 public:
  // args are the process's arguments after the program name; the facilities read them.
  Application(host::Host& host, manifest::ApplicationManifest manifest, std::vector<std::string> args,
              FacilityRegistry facilities, WebOriginSource web_origin_source,
              const UpdaterServicesFactory& updater_services);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Builds the application on its host: the access check, the local content, the host_message command
  // and the exit handling are installed, then the facilities are initialised in registration order.
  // Ends early with end_process when a facility decides this process has nothing more to do.
  Result<StartDecision> build();

  // Runs once the event loop has started: the URL rules from the web origin (a web base that does not
  // parse fails here), the main window with the bridge script and the facilities' page scripts, the
  // facilities' setup steps in order (deep links among them), and finally the update schedule.
  Result<void> setup();
  host::SetupHook setup_hook();

  host::Host& host() { return host_; }
  const manifest::ApplicationManifest& manifest() const { return manifest_; }
  std::span<const std::string> args() const { return args_; }
  const FacilityRegistry& facilities() const { return facilities_; }
  bridge::Shell& shell() { return shell_; }
  updater::Updater& updater() { return updater_; }
  // The URL rules once the setup hook has made them.
  const config::UrlRules* url_rules() const { return url_rules_ ? &*url_rules_ : nullptr; }

 private:
  void register_host_message();

  host::Host& host_;
  const manifest::ApplicationManifest manifest_;
  const std::vector<std::string> args_;
  const FacilityRegistry facilities_;
  WebOriginSource web_origin_source_;
  // The shared state objects, in the order they are registered: Shell, then Updater.
  bridge::Shell shell_;
  updater::Updater updater_;
  std::optional<config::UrlRules> url_rules_;
};

}  // namespace corvan::app
