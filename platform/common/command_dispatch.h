// Runs one page command the way every host does: the access check first, then the registered handler.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace corvan::host {

// Handlers by command name. std::less<> lets a lookup use a string_view without a copy.
using CommandRegistry = std::map<std::string, CommandHandler, std::less<>>;

// "Command <name> not found": the rejection of a call whose command has no handler.
std::string command_not_found(std::string_view command);

// "Command <name> failed: <reason>": the rejection of a call whose check or handler threw.
std::string command_failed(std::string_view command, std::string_view reason);

// The access check decides first; a call is refused when no check is installed. Only an admitted call
// reaches the handler, and only then is a missing handler reported. An exception thrown by the check or
// the handler rejects the call with command_failed and goes no further. The result resolves (value) or
// rejects (error message) the page's promise.
Result<nlohmann::json> dispatch_command(const CommandRegistry& commands, const AccessCheck& access_check,
                                        const CommandCall& call, Webview& caller);

}  // namespace corvan::host
