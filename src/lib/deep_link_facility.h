// The deep-link facility in the assembly: reads this start's arguments at initialisation, and in the
// setup hook hands URLs to the sign-in callback intake (Shell::accept_auth_callback) and registers the
// URL schemes with the desktop.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "deep_link/deep_links.h"
#include "lib/facility.h"

namespace corvan::app {

class DeepLinkFacility final : public Facility {
 public:
  FacilitySlot slot() const override { return FacilitySlot::deep_links; }
  Result<StartDecision> initialise(Application& app) override;
  Result<void> setup(Application& app) override;

  // The argument test for a forwarded start (program path first); nothing before initialisation.
  void deep_link_from_args(std::span<const std::string> args) const;

 private:
  std::unique_ptr<deep_link::DeepLinks> deep_links_;
};

// Writes the desktop registration of the manifest's schemes for the running executable; every failure
// is dropped, leaving whatever registration there was.
void register_url_schemes(Application& app, std::span<const std::string> schemes);

}  // namespace corvan::app
