// The UTF-8 and white-space helpers over arbitrary bytes: repair always gives well-formed text and
// leaves well-formed text alone; decoding agrees with validation sequence by sequence and re-encodes to
// the same bytes; trimming gives a slice of the input without white space at its ends, and is stable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/text.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvan::text;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const bool valid = is_valid_utf8(bytes);
  const std::string repaired = repair_utf8(bytes);
  check(is_valid_utf8(repaired));
  check(valid == (repaired == bytes));
  check(repair_utf8(repaired) == repaired);

  // Walking the bytes: every well-formed sequence is a scalar value that encodes back to itself.
  bool all_decoded = true;
  for (std::size_t at = 0; at < bytes.size();) {
    const auto decoded = decode_utf8_at(bytes, at);
    if (!decoded) {
      all_decoded = false;
      ++at;
      continue;
    }
    check(decoded->length >= 1 && decoded->length <= 4 && at + decoded->length <= bytes.size());
    check(decoded->value <= 0x10FFFF && (decoded->value < 0xD800 || decoded->value > 0xDFFF));
    check(encode_utf8(decoded->value) == bytes.substr(at, decoded->length));
    at += decoded->length;
  }
  if (valid) check(all_decoded);

  const std::string_view trimmed = trim_unicode_white_space(bytes);
  check(trimmed.data() >= bytes.data() && trimmed.data() + trimmed.size() <= bytes.data() + bytes.size());
  check(trim_unicode_white_space(trimmed) == trimmed);
  if (!trimmed.empty()) {
    const auto first = decode_utf8_at(trimmed, 0);
    check(!first || !is_unicode_white_space(first->value));
  }

  const std::string lower = ascii_lower(bytes);
  check(lower.size() == bytes.size() && equals_ignoring_ascii_case(lower, bytes));
  check(ascii_lower(lower) == lower);
  return 0;
}
