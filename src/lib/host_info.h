// The host info record every page of the main window receives through the bridge script: what the
// application is and where the web application lives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/web_origin.h"

namespace corvan::app {

// The version of the page protocol spoken by the bridge script and host_message.
inline constexpr std::uint32_t bridge_protocol_version = 1;

struct HostInfo {
  std::uint32_t app_build = 0;
  std::string app_version;
  std::uint32_t bridge_version = bridge_protocol_version;
  std::string origin;  // the web application's origin, no trailing slash
  std::string start;   // the start page's absolute URL

  friend bool operator==(const HostInfo&, const HostInfo&) = default;
};

// The record for this build: the origin and start page from the web origin, the version as given and
// its build number.
HostInfo make_host_info(const config::WebOrigin& web_origin, std::string_view app_version);

// The record as the bridge script expects it: canonical JSON (compact, keys in ascending order:
// appBuild, appVersion, bridgeVersion, origin, start).
std::string host_info_json(const HostInfo& info);

}  // namespace corvan::app
