// Events the shell raises in the main window's page: a DOM CustomEvent on `window` with a name and a
// JSON detail. The page listens with addEventListener; the shell never waits for it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace corvan::bridge {

inline constexpr std::string_view auth_callback_event = "corvanhost:auth-callback";
inline constexpr std::string_view app_update_event = "corvanhost:app-update";

// The script that raises the event:
//   window.dispatchEvent(new CustomEvent(<name as a JSON string>, { detail: <detail as compact JSON> }));
// The detail is written canonically (compact, object members in byte-wise ascending key order), so the
// shell's own objects always read the same; invalid UTF-8 becomes U+FFFD rather than breaking the script.
std::string page_event_script(std::string_view name, const nlohmann::json& detail);

// Raises the event in the main window's page. Callable from any thread: the script is built here and
// handed to the main loop, which evaluates it in the main window's webview. No main window or no
// webview by then: the event is dropped. Never fails to its caller; the host must outlive the task.
void emit_page_event(host::Host& host, std::string_view name, const nlohmann::json& detail);

}  // namespace corvan::bridge
