// A call posted through a page's message port, as arbitrary bytes: reading never throws or crashes;
// whatever carries a call id is answered with one JSON text that carries the same id, whether the
// call itself is well formed or not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/common/command_message.h"
#include "support/json.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto message = corvan::host::parse_command_message(text);
  if (!message) return 0;
  check(message->id <= corvan::host::max_command_id);
  corvan::Result<nlohmann::json> outcome = std::unexpected(corvan::Error{"refused"});
  if (message->request) {
    check(!message->request->command.empty());
    outcome = message->request->args;
  }
  const auto reply = corvan::parse_json(corvan::host::command_reply(message->id, outcome));
  check(reply.has_value() && reply->is_object());
  check(reply->at("id").get<std::uint64_t>() == message->id);
  return 0;
}
