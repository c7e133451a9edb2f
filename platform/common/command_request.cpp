#include "platform/common/command_request.h"

#include "support/json.h"

namespace corvan::host {

namespace {
constexpr std::size_t max_request_depth = 64;
}

Result<CommandRequest> parse_command_request(std::string_view text) {
  auto parsed =
      parse_json(text, JsonReadOptions{.reject_duplicate_members = true, .max_depth = max_request_depth});
  if (!parsed) return fail("malformed command request: " + parsed.error().message);
  nlohmann::json& request = *parsed;
  if (!request.is_object()) return fail("malformed command request: not an object");
  const auto command = request.find("command");
  if (command == request.end() || !command->is_string() || command->get_ref<const std::string&>().empty())
    return fail("malformed command request: no command name");
  CommandRequest result{.command = command->get<std::string>(), .args = nullptr};
  if (const auto args = request.find("args"); args != request.end()) result.args = std::move(*args);
  return result;
}

}  // namespace corvan::host
