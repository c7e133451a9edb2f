#include "lib/host_info.h"

#include <nlohmann/json.hpp>

#include "support/build_number.h"
#include "support/json.h"

namespace corvan::app {

HostInfo make_host_info(const config::WebOrigin& web_origin, std::string_view app_version) {
  return HostInfo{
      .app_build = build_number(app_version),
      .app_version = std::string(app_version),
      .bridge_version = bridge_protocol_version,
      .origin = web_origin.web_base_origin(),
      .start = web_origin.start_url(),
  };
}

std::string host_info_json(const HostInfo& info) {
  const nlohmann::json record = {
      {"appBuild", info.app_build},
      {"appVersion", info.app_version},
      {"bridgeVersion", info.bridge_version},
      {"origin", info.origin},
      {"start", info.start},
  };
  return canonical_json(record);
}

}  // namespace corvan::app
