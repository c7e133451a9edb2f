#include "platform/common/command_request.h"

#include <utility>

#include "support/json.h"

namespace corvan::host {

Result<CommandRequest> parse_command_request(std::string_view text) {
  auto parsed = parse_json(
      text, JsonReadOptions{.reject_duplicate_members = true, .max_depth = max_command_request_depth});
  if (!parsed) return fail("malformed command request: " + parsed.error().message);
  return command_request_from(std::move(*parsed));
}

Result<CommandRequest> command_request_from(nlohmann::json request) {
  if (!request.is_object()) return fail("malformed command request: not an object");
  const auto command = request.find("command");
  if (command == request.end() || !command->is_string() || command->get_ref<const std::string&>().empty())
    return fail("malformed command request: no command name");
  CommandRequest result{.command = command->get<std::string>(), .args = nullptr};
  if (const auto args = request.find("args"); args != request.end()) result.args = std::move(*args);
  return result;
}

}  // namespace corvan::host
