#include "platform/common/command_dispatch.h"

namespace corvan::host {

std::string command_not_found(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

Result<nlohmann::json> dispatch_command(const CommandRegistry& commands, const AccessCheck& access_check,
                                        const CommandCall& call, Webview& caller) {
  if (!access_check) return fail("Command " + call.command + " not allowed: no access check installed");
  if (auto admitted = access_check(call); !admitted) return std::unexpected(admitted.error());
  const auto handler = commands.find(call.command);
  if (handler == commands.end() || !handler->second) return fail(command_not_found(call.command));
  return handler->second(call, caller);
}

}  // namespace corvan::host
