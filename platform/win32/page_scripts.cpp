#include "platform/win32/page_scripts.h"

namespace corvan::host::win32 {

namespace embedded {
// Defined in the source generated from invoke_entry.js.
extern const std::string_view invoke_entry_js;
}  // namespace embedded

std::string_view invoke_entry_script() {
  return embedded::invoke_entry_js;
}

}  // namespace corvan::host::win32
