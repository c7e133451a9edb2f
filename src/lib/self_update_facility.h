// The self-update facility in the assembly: while the application is built it reads the "updater"
// settings of the manifest and checks them (every endpoint must be https), so that a build with an
// unusable update configuration does not start. The update work itself is the Updater's; the setup hook
// starts its schedule.
#pragma once

#include "lib/facility.h"

namespace corvan::app {

class SelfUpdateFacility final : public Facility {
 public:
  FacilitySlot slot() const override { return FacilitySlot::self_update; }
  Result<StartDecision> initialise(Application& app) override;
};

}  // namespace corvan::app
