// The window-state facility in the assembly: loads the state file at initialisation, restores every
// window as it is created and follows its events, and saves at the application's exit.
#pragma once

#include <memory>

#include "lib/facility.h"
#include "window_state/window_state.h"

namespace corvan::app {

class WindowStateFacility final : public Facility {
 public:
  FacilitySlot slot() const override { return FacilitySlot::window_state; }
  Result<StartDecision> initialise(Application& app) override;
  void exit(Application& app) override;

 private:
  // None when the host names no configuration folder: the placement is then neither kept nor restored.
  std::unique_ptr<window_state::WindowStateKeeper> keeper_;
};

}  // namespace corvan::app
