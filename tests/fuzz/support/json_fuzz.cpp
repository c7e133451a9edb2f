// JSON reading and canonical writing over arbitrary bytes. Reading never throws or crashes; whatever
// it accepts writes back to canonical text that reads as the same value and is its own canonical
// form; and any bytes at all, written as a JSON string, give valid JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/json.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto lenient = corvan::parse_json(text);
  const auto strict = corvan::parse_json(text, {.reject_duplicate_members = true, .max_depth = 16});
  // The strict reading only refuses more.
  if (strict) check(lenient.has_value() && *lenient == *strict);

  if (lenient) {
    const std::string canonical = corvan::canonical_json(*lenient);
    const auto reread = corvan::parse_json(canonical);
    check(reread.has_value());
    check(*reread == *lenient);
    check(corvan::canonical_json(*reread) == canonical);
  }

  // Any bytes as a string value: written with replacement characters, read back as valid JSON.
  const std::string written = corvan::canonical_json(nlohmann::json(std::string(text)));
  const auto string_back = corvan::parse_json(written);
  check(string_back.has_value() && string_back->is_string());
  return 0;
}
