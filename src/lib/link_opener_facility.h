// The link-opener facility: it adds the link-click script to every page of the main window. Handing
// URLs to the system is the URL rules' open_external, which the navigation policy and the
// "openExternal" message call directly.
#pragma once

#include "lib/facility.h"

namespace corvan::app {

class LinkOpenerFacility final : public Facility {
 public:
  FacilitySlot slot() const override { return FacilitySlot::link_opener; }
  std::vector<std::string> page_scripts() const override;
};

}  // namespace corvan::app
