#include "lib/application.h"

#include <utility>

#include "bridge/host_message.h"
#include "bridge/scripts.h"
#include "lib/access_check.h"
#include "lib/host_info.h"
#include "lib/local_content.h"
#include "lib/main_window.h"

namespace corvan::app {

namespace {

updater::UpdaterServices updater_services_of(const UpdaterServicesFactory& factory, host::Host& host,
                                             const manifest::ApplicationManifest& manifest,
                                             const std::vector<std::string>& args,
                                             std::function<void()> cleanup, std::function<void()> resume) {
  if (factory) return factory(host, manifest, args, std::move(cleanup), std::move(resume));
  // No update machinery: the Updater refuses checks, as it does without a runtime.
  updater::UpdaterServices none;
  none.current_version = manifest.package.version;
  return none;
}

}  // namespace

Application::Application(host::Host& host, manifest::ApplicationManifest manifest,
                         std::vector<std::string> args, FacilityRegistry facilities,
                         WebOriginSource web_origin_source, const UpdaterServicesFactory& updater_services)
    : host_(host),
      manifest_(std::move(manifest)),
      args_(std::move(args)),
      facilities_(std::move(facilities)),
      web_origin_source_(std::move(web_origin_source)),
      shell_(host),
      updater_(updater_services_of(
          updater_services, host_, manifest_, args_, [this] { facilities_.exit_all(*this); },
          [this] { facilities_.resume_all(*this); })) {}

Result<StartDecision> Application::build() {
  host_.set_access_check(command_access_check(manifest_.access, host_.local_content_origin()));
  host_.set_asset_provider(local_content_provider(manifest_));
  register_host_message();
  host_.add_exit_handler([this] { facilities_.exit_all(*this); });
  return facilities_.initialise_all(*this);
}

void Application::register_host_message() {
  host_.register_command(
      std::string(bridge::host_message_command),
      [this](const host::CommandCall& call, host::Webview& caller) -> Result<nlohmann::json> {
        // The rules exist before any page does; a call cannot arrive without them.
        if (!url_rules_) return nlohmann::json(nullptr);
        const bridge::HostMessageServices services{shell_, updater_, *url_rules_};
        return bridge::handle_host_message(services, call.args, caller);
      });
}

Result<void> Application::setup() {
  if (!web_origin_source_) return fail("no web origin");
  auto web_origin = TRY(web_origin_source_());
  const HostInfo info = make_host_info(web_origin, manifest_.version);
  url_rules_.emplace(std::move(web_origin), host_.local_content_origin(), host_.system_opener());

  MainWebviewInputs inputs{
      .document_start_scripts = {bridge::bridge_script(host_info_json(info))},
      .on_page_load = shell_.page_load_handler(),
  };
  for (std::string& script : facilities_.page_scripts())
    inputs.document_start_scripts.push_back(std::move(script));
  TRY(create_main_window(host_, manifest_, *url_rules_, std::move(inputs)));
  if (auto done = facilities_.setup_all(*this); !done) return done;
  // The only periodic activity of the program: the first check 8 seconds from now, then every 6 hours.
  updater_.start_update_schedule();
  return {};
}

host::SetupHook Application::setup_hook() {
  return [this](host::Host&) { return setup(); };
}

}  // namespace corvan::app
