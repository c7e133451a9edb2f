// The two scripts the shell injects at document start into the main window's main frame: the page
// bridge and the link-click handler. Their JavaScript sources are compiled in.
#pragma once

#include <string>
#include <string_view>

namespace corvan::bridge {

// The text in the bridge script that stands for the host info record.
inline constexpr std::string_view host_info_placeholder = "__CORVAN_HOST_INFO__";

// The bridge script as compiled in, with the placeholder still in it.
std::string_view bridge_script_template();

// The bridge script with every occurrence of the placeholder replaced by host_info_json, the host info
// record as compact JSON. JSON text is a valid JavaScript expression, so the record arrives in the page
// as a plain object; the text is inserted unchanged.
std::string bridge_script(std::string_view host_info_json);

// The link-click script; it takes no values from the shell.
std::string_view link_click_script();

}  // namespace corvan::bridge
