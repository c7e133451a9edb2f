// The command channel of a host whose page reaches it through one message port (WebView2's
// window.chrome.webview): the page's entry point posts each call as the JSON text
// {"id": <n>, "command": <name>, "args": <any JSON>}, and the host answers it with the JSON object
// {"id": <n>, "ok": true, "value": <JSON>} or {"id": <n>, "ok": false, "error": <text>}.
// The call comes from the page, so it is outside input.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/common/command_request.h"
#include "support/error.h"

namespace corvan::host {

// Call ids are whole numbers a page's script counts exactly (up to 2^53).
inline constexpr std::uint64_t max_command_id = (std::uint64_t{1} << 53);

struct CommandMessage {
  std::uint64_t id = 0;
  Result<CommandRequest> request;  // the call, or why it is malformed (answered as a rejection)
};

// None when the text is no JSON object carrying a call id ("id": a whole number from 0 to
// max_command_id): without one a message cannot be answered and is dropped.
std::optional<CommandMessage> parse_command_message(std::string_view text);

// The answer to call `id`: the handler's value, or the error's message as the rejection text.
std::string command_reply(std::uint64_t id, const Result<nlohmann::json>& result);

// The origin of an absolute URL as text: the scheme lower-cased, "://" and the authority without user
// information (host and port as written). None for a URL without an authority (about:, data:, ...),
// whose origin is opaque.
std::optional<std::string> origin_text(std::string_view url);

// Whether a message the top document sent from `source` may reach a command: its origin must be that
// of the document shown now (its address as the host last saw it). The exact address is not asked for:
// the engine does not order messages with a document's own address changes (history.pushState). A
// message sent before any document was shown, or from a document of an opaque origin, never counts.
bool is_from_shown_origin(std::string_view source, std::string_view document_url);

// Whether a download the engine is about to start may go ahead: its address is on the origin of the
// document shown, directly or as a blob: URL that a document of that origin made (a file the app
// generates). Any other download (a frame's, a data: URL, another site's) is cancelled, so that nothing
// lands in the user's folders that the app did not offer.
bool is_download_from_shown_origin(std::string_view url, std::string_view document_url);

}  // namespace corvan::host
