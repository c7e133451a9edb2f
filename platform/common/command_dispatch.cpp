#include "platform/common/command_dispatch.h"

#include <exception>

#include "support/try.h"

namespace corvan::host {

namespace {

Result<nlohmann::json> check_and_run(const CommandRegistry& commands, const AccessCheck& access_check,
                                     const CommandCall& call, Webview& caller) {
  if (!access_check) return fail("Command " + call.command + " not allowed: no access check installed");
  TRY(access_check(call));
  const auto handler = commands.find(call.command);
  if (handler == commands.end() || !handler->second) return fail(command_not_found(call.command));
  return handler->second(call, caller);
}

}  // namespace

std::string command_not_found(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

std::string command_failed(std::string_view command, std::string_view reason) {
  return "Command " + std::string(command) + " failed: " + std::string(reason);
}

Result<nlohmann::json> dispatch_command(const CommandRegistry& commands, const AccessCheck& access_check,
                                        const CommandCall& call, Webview& caller) {
  // Every host calls this from its event loop's callbacks, which no exception may leave: one escaping
  // from the access check or a handler would end the process. It rejects this one call instead.
  try {
    return check_and_run(commands, access_check, call, caller);
  } catch (const std::exception& error) {
    return fail(command_failed(call.command, error.what()));
  } catch (...) {
    return fail(command_failed(call.command, "unknown exception"));
  }
}

}  // namespace corvan::host
