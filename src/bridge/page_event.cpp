#include "bridge/page_event.h"

#include <utility>

#include "lib/main_window_label.h"
#include "support/json.h"

namespace corvan::bridge {

std::string page_event_script(std::string_view name, const nlohmann::json& detail) {
  std::string script = "window.dispatchEvent(new CustomEvent(";
  script += canonical_json(nlohmann::json(name));
  script += ", { detail: ";
  script += canonical_json(detail);
  script += " }));";
  return script;
}

void emit_page_event(host::Host& host, std::string_view name, const nlohmann::json& detail) {
  // The text is built on the caller's thread so that the detail is not shared with the main loop.
  host.post([&host, script = page_event_script(name, detail)] {
    host::Window* window = host.find_window(main_window_label);
    if (window == nullptr) return;
    host::Webview* webview = window->webview();
    if (webview == nullptr) return;
    webview->evaluate_script(script);
  });
}

}  // namespace corvan::bridge
