#include "lib/window_state_facility.h"

#include "lib/application.h"

namespace corvan::app {

Result<StartDecision> WindowStateFacility::initialise(Application& app) {
  const auto config_folder = app.host().config_folder();
  if (!config_folder) return StartDecision::proceed;
  keeper_ = std::make_unique<window_state::WindowStateKeeper>(
      window_state::state_file_path(*config_folder, app.manifest().identifier));
  keeper_->load();
  keeper_->watch_windows(app.host());
  return StartDecision::proceed;
}

void WindowStateFacility::exit(Application& app) {
  if (keeper_) keeper_->save(app.host());
}

}  // namespace corvan::app
