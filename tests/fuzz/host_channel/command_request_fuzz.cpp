// A command request from a page, as arbitrary bytes: reading never throws or crashes, and whatever it
// accepts names a command and carries arguments that write back to JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/common/command_request.h"
#include "support/json.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto request = corvan::host::parse_command_request(text);
  if (!request) return 0;
  check(!request->command.empty());
  const auto reread = corvan::parse_json(corvan::canonical_json(request->args));
  check(reread.has_value());
  return 0;
}
