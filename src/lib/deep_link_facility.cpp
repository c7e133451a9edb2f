#include "lib/deep_link_facility.h"

#include <vector>

#include "deep_link/scheme_registration.h"
#include "lib/application.h"
#include "platform/system/executable_path.h"

namespace corvan::app {

Result<StartDecision> DeepLinkFacility::initialise(Application& app) {
  const auto settings = app.manifest().plugin_settings("deep-link");
  deep_links_ = std::make_unique<deep_link::DeepLinks>(settings ? deep_link::registered_schemes(*settings)
                                                                : std::vector<std::string>{});
  // The argument test counts the program path as the first element.
  std::vector<std::string> args{app.manifest().package.executable_name};
  args.insert(args.end(), app.args().begin(), app.args().end());
  deep_links_->deep_link_from_args(args);
  return StartDecision::proceed;
}

Result<void> DeepLinkFacility::setup(Application& app) {
  if (!deep_links_) return {};
  deep_link::set_up_deep_links(
      *deep_links_, [&app](const url::Url& url) { app.shell().accept_auth_callback(url); },
      [this, &app] { register_url_schemes(app, deep_links_->schemes()); });
  return {};
}

void DeepLinkFacility::deep_link_from_args(std::span<const std::string> args) const {
  if (deep_links_) deep_links_->deep_link_from_args(args);
}

void register_url_schemes(Application& app, std::span<const std::string> schemes) {
  const auto executable = system::executable_path();
  if (!executable) return;
  // The folders are where the Linux registration writes its files (it refuses to go on without them);
  // the Windows registry does not use them.
  const auto data_home = app.host().local_data_folder();
  const auto config_home = app.host().config_folder();
  (void)deep_link::register_schemes({.identifier = app.manifest().identifier,
                                     .executable = *executable,
                                     .data_home = data_home.value_or(std::filesystem::path()),
                                     .config_home = config_home.value_or(std::filesystem::path()),
                                     .icon_png = deep_link::application_icon_png()},
                                    schemes);
}

}  // namespace corvan::app
