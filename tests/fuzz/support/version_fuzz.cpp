// Semantic-version parsing, ordering and build numbers over arbitrary text. Accepted text is already
// normal, so it writes back unchanged; the order is antisymmetric and consistent with equality.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/build_number.h"
#include "support/semantic_version.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)corvan::build_number(text);

  // The input is one version, or two separated by a space, to compare.
  const std::size_t space = text.find(' ');
  const std::string_view first = text.substr(0, space);
  const auto a = corvan::parse_tagged_version(first);
  if (a) {
    check(a->to_string() == corvan::strip_leading_v(first));
    const auto again = corvan::parse_semantic_version(a->to_string());
    check(again.has_value() && *again == *a);
    check((*a <=> *a) == 0);
  }
  if (space == std::string_view::npos) return 0;
  const auto b = corvan::parse_tagged_version(text.substr(space + 1));
  if (a && b) {
    const auto ab = *a <=> *b;
    const auto ba = *b <=> *a;
    check((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0));
    if (*a == *b) check(ab == 0);
  }
  return 0;
}
