#include "bridge/scripts.h"

namespace corvan::bridge {

namespace embedded {
// Defined in the sources generated from bridge.js and link_click.js.
extern const std::string_view bridge_js;
extern const std::string_view link_click_js;
}  // namespace embedded

std::string_view bridge_script_template() {
  return embedded::bridge_js;
}

std::string bridge_script(std::string_view host_info_json) {
  const std::string_view source = embedded::bridge_js;
  std::string script;
  script.reserve(source.size() + host_info_json.size());
  std::size_t copied = 0;
  for (std::size_t found = source.find(host_info_placeholder); found != std::string_view::npos;
       found = source.find(host_info_placeholder, copied)) {
    script.append(source, copied, found - copied);
    script.append(host_info_json);
    copied = found + host_info_placeholder.size();
  }
  script.append(source, copied);
  return script;
}

std::string_view link_click_script() {
  return embedded::link_click_js;
}

}  // namespace corvan::bridge
