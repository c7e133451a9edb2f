// The request a page's call of the command entry point sends to the host: a JSON text
// {"command": <string>, "args": <any JSON>}. It comes from the page, so it is outside input.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "support/error.h"

namespace corvan::host {

struct CommandRequest {
  std::string command{};
  nlohmann::json args{};  // null when the page gave none
};

// Accepts an object with a non-empty string "command" and an optional "args" (absent means null);
// other members are ignored. Nesting deeper than 64 levels is refused.
Result<CommandRequest> parse_command_request(std::string_view text);

}  // namespace corvan::host
