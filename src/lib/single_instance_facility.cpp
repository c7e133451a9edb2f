#include "lib/single_instance_facility.h"

#include <span>
#include <string>
#include <utility>

#include "lib/application.h"
#include "lib/deep_link_facility.h"
#include "single_instance/forwarding_callback.h"

namespace corvan::app {

Result<StartDecision> SingleInstanceFacility::initialise(Application& app) {
  if (!claim_) {
    claim_ =
        claim_single_instance(app.manifest().identifier, app.manifest().package.executable_name, app.args());
  }
  if (claim_->role() == single_instance::StartRole::forwarded) return StartDecision::end_process;

  host::Host& host = app.host();
  single_instance::DeepLinkStep deep_link_step;
  if (deep_links_ != nullptr) {
    deep_link_step = [deep_links = deep_links_](std::span<const std::string> args) {
      deep_links->deep_link_from_args(args);
    };
  }
  claim_->start_forwarding(host, single_instance::make_forwarding_callback(host, std::move(deep_link_step)));
  return StartDecision::proceed;
}

void SingleInstanceFacility::exit(Application&) {
  if (claim_) claim_->release();
}

void SingleInstanceFacility::resume(Application&) {
  if (claim_) (void)claim_->reclaim();
}

}  // namespace corvan::app
