// The single-instance facility in the assembly. Its start-up test runs as early as possible: the
// process entry calls claim_single_instance before the manifest or the window system exist, so that a
// second start hands over and ends without paying for either, and gives the claim to the facility. A
// facility registered without a claim makes it at its initialisation. Once initialised it listens for
// forwarded starts; its exit handling releases the instance lock and socket.
#pragma once

#include <memory>
#include <utility>

#include "lib/facility.h"
#include "lib/instance_claim.h"
#include "single_instance/single_instance.h"

namespace corvan::app {

class DeepLinkFacility;

class SingleInstanceFacility final : public Facility {
 public:
  // deep_links: the deep-link facility whose argument test forwarded starts go through (may be null).
  // claim: the start-up test's outcome when the process entry made it; null to make it at initialisation.
  explicit SingleInstanceFacility(const DeepLinkFacility* deep_links,
                                  std::shared_ptr<single_instance::SingleInstance> claim = nullptr)
      : deep_links_(deep_links), claim_(std::move(claim)) {}

  FacilitySlot slot() const override { return FacilitySlot::single_instance; }
  Result<StartDecision> initialise(Application& app) override;
  void exit(Application& app) override;
  // Takes the instance lock and socket back after exit(), so that later starts hand over to this
  // process again; when another start has become the first instance meanwhile, this one runs on alone.
  void resume(Application& app) override;

  const single_instance::SingleInstance* claim() const { return claim_.get(); }

 private:
  const DeepLinkFacility* deep_links_;
  std::shared_ptr<single_instance::SingleInstance> claim_;
};

}  // namespace corvan::app
