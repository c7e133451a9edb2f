// The request a page's call of the command entry point sends to the host: a JSON text
// {"command": <string>, "args": <any JSON>}. It comes from the page, so it is outside input.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "support/error.h"

namespace corvan::host {

// Requests nested deeper than this are refused before they reach a handler.
inline constexpr std::size_t max_command_request_depth = 64;

struct CommandRequest {
  std::string command{};
  nlohmann::json args{};  // null when the page gave none
};

// Accepts an object with a non-empty string "command" and an optional "args" (absent means null);
// other members are ignored. Nesting deeper than 64 levels is refused.
Result<CommandRequest> parse_command_request(std::string_view text);

// The same rules for a request already parsed (a value that is not an object is refused).
Result<CommandRequest> command_request_from(nlohmann::json request);

}  // namespace corvan::host
