#include "platform/gtk/page_scripts.h"

namespace corvan::host::gtk {

namespace embedded {
// Defined in the sources generated from invoke_entry.js and command_relay.js.
extern const std::string_view invoke_entry_js;
extern const std::string_view command_relay_js;
}  // namespace embedded

std::string_view invoke_entry_script() {
  return embedded::invoke_entry_js;
}

std::string_view command_relay_script() {
  return embedded::command_relay_js;
}

}  // namespace corvan::host::gtk
