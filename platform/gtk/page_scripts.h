// The scripts through which a page reaches the host's commands.
//
// The script message handler lives in a script world of its own, so no page script of any frame can
// see it. In the main frame only, two document-start scripts meet over the DOM, which both worlds
// share: the entry point in the page's world turns a call into a "corvan-host:invoke" event carrying a
// JSON text, and the relay in the host's world forwards that text, together with the document's real
// address, to the handler and answers with a "corvan-host:reply" event. Frames inside the page get
// neither script; a cross-origin frame cannot even dispatch events on the main document.
//
// The two scripts are invoke_entry.js and command_relay.js beside this file, compiled in as text.
#pragma once

#include <string_view>

namespace corvan::host::gtk {

// The script world of the relay and the message handler.
inline constexpr std::string_view host_world_name = "corvan-host";
// The script message handler's name, visible only in the host's world; command_relay.js names it.
inline constexpr std::string_view command_handler_name = "corvanCommand";

// Defines window.__CORVAN_INVOKE__ in the page's world of the main frame.
std::string_view invoke_entry_script();
// Forwards calls to the command handler; runs in the host's world of the main frame.
std::string_view command_relay_script();

}  // namespace corvan::host::gtk
