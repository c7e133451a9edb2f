// The forwarded-start record as it arrives from another process: any bytes. Decoding never fails, its
// text is always valid UTF-8, and a decoded start that is encoded again decodes to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "single_instance/forwarded_start.h"
#include "support/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvan::single_instance;
  using corvan::text::is_valid_utf8;
  using corvan::text::repair_utf8;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const ForwardedStart start = decode_forwarded_start(bytes);

  if (!is_valid_utf8(start.working_directory)) std::abort();
  if (start.working_directory.find('|') != std::string::npos) std::abort();
  for (const std::string& argument : start.args) {
    if (!is_valid_utf8(argument) || argument.find('|') != std::string::npos) std::abort();
    if (argument.find('\0') != std::string::npos) std::abort();
  }
  // Encoding needs at least one argument to carry an argument list back (an empty list and a list of
  // one empty argument read the same).
  if (!start.args.empty()) {
    if (decode_forwarded_start(encode_forwarded_start(start.working_directory, start.args)) != start)
      std::abort();
  }
  // Well-formed text decodes to itself.
  if (is_valid_utf8(bytes) && repair_utf8(bytes) != bytes) std::abort();
  return 0;
}
