// host_message, the one command pages may invoke on the shell: a kind and a JSON payload. The bridge
// script sends every page-to-shell message through it; the shell never answers one (the page's promise
// resolves with null) and reports back only through page events.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/shell.h"
#include "bridge/update_requests.h"
#include "config/url_rules.h"
#include "platform/host.h"
#include "support/error.h"
#include "url/url.h"

namespace corvan::bridge {

inline constexpr std::string_view host_message_command = "host_message";

// The command's arguments: {"kind": <string>, "payload": <any JSON>}; other members are ignored.
struct HostMessage {
  std::string kind;
  nlohmann::json payload;
};

// Fails (the page's promise rejects with the text) when args is not an object, kind is missing or not a
// string, or payload is missing. A null payload is present.
Result<HostMessage> decode_host_message(const nlohmann::json& args);

// The seven kinds, matched exactly and case-sensitively.
enum class HostMessageKind {
  ready,
  badge,
  theme,
  restart,
  open_external,
  check_for_updates,
  install_app_update
};
std::optional<HostMessageKind> host_message_kind(std::string_view kind);

// "badge": payload.count as an unsigned 64-bit integer; anything else is 0: a payload that is not an
// object, no count, a negative number, a string, and any number the JSON reader took as floating point
// (a fraction or exponent part, e.g. 2.5 or 3.0 or 1e2, or an integer beyond 2^64 - 1).
std::uint64_t badge_count_of(const nlohmann::json& payload);
// "theme": payload.color when it is a string.
std::optional<std::string> theme_color_of(const nlohmann::json& payload);
// "openExternal": payload.url when it is a string that parses as an absolute URL (no base).
std::optional<url::Url> external_url_of(const nlohmann::json& payload);

// The reload script the "restart" message evaluates in the calling webview.
inline constexpr std::string_view reload_script = "window.location.reload()";

// What the handler acts on. Each must outlive the registered command.
struct HostMessageServices {
  Shell& shell;
  UpdateRequests& updates;
  const config::UrlRules& url_rules;
};

// Whether a message from this webview is acted upon: its window is labelled "main" and the document it
// shows now (asked of the webview, never taken from the message) is of the web application's origin.
// A URL that cannot be read or parsed is untrusted.
bool is_trusted_caller(host::Webview& caller, const config::UrlRules& url_rules);

// Decodes, checks and dispatches one invocation. Completes with null whenever the arguments decode,
// whether or not the message was acted upon. Main thread only.
Result<nlohmann::json> handle_host_message(const HostMessageServices& services, const nlohmann::json& args,
                                           host::Webview& caller);

// handle_host_message as the handler to register under host_message_command.
host::CommandHandler host_message_handler(HostMessageServices services);

}  // namespace corvan::bridge
