#include "lib/self_update_facility.h"

#include "lib/application.h"
#include "update_client/update_settings.h"

namespace corvan::app {

Result<StartDecision> SelfUpdateFacility::initialise(Application& app) {
  const auto settings = app.manifest().plugin_settings("updater");
  auto loaded = TRY(update_client::load_update_settings(settings ? *settings : nlohmann::json::object()));
  return StartDecision::proceed;
}

}  // namespace corvan::app
