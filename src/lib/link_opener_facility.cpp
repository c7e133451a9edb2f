#include "lib/link_opener_facility.h"

#include "bridge/scripts.h"

namespace corvan::app {

std::vector<std::string> LinkOpenerFacility::page_scripts() const {
  return {std::string(bridge::link_click_script())};
}

}  // namespace corvan::app
