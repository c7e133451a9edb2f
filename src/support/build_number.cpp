#include "support/build_number.h"

#include <array>
#include <charconv>
#include <cstddef>

namespace corvan {
namespace {

// A part counts only when it is nothing but decimal digits: no sign, no spaces, no "+build" tail.
std::uint32_t part_value(std::string_view part) {
  if (part.empty()) return 0;
  for (const char c : part) {
    if (c < '0' || c > '9') return 0;
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (error != std::errc() || end != part.data() + part.size()) return 0;  // more than 32 bits
  return value;
}

}  // namespace

std::uint32_t build_number(std::string_view version_text) {
  std::array<std::uint32_t, 3> parts{};
  std::size_t index = 0;
  std::size_t start = 0;
  while (index < parts.size()) {
    const std::size_t end = version_text.find_first_of(".-", start);
    parts[index++] =
        part_value(version_text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // Unsigned arithmetic wraps by definition, which is the intended overflow behaviour.
  return parts[0] * std::uint32_t{10000} + parts[1] * std::uint32_t{100} + parts[2];
}

}  // namespace corvan
