#include "platform/common/main_frame_script.h"

namespace corvan::host {

namespace embedded {
// Defined in the source generated from main_frame_only.js.
extern const std::string_view main_frame_only_js;
}  // namespace embedded

std::string main_frame_only(std::string_view script) {
  const std::string_view guard = embedded::main_frame_only_js;
  const std::size_t marker = guard.find(main_frame_script_marker);
  std::string wrapped(guard.substr(0, marker));
  wrapped.append(script);
  // The marker's own line break follows: the script ends its last line before the closing brace.
  wrapped.append(guard.substr(marker + main_frame_script_marker.size()));
  return wrapped;
}

}  // namespace corvan::host
