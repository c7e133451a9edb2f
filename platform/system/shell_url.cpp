/*
 * Percent-encodes every byte that could break a command line before a URL is handed to the
 * system's handler, and gives up once the result exceeds max_handed_url_length.
 */
#include "platform/system/shell_url.h"

namespace corvan::system {
namespace {

bool breaks_a_command_line(unsigned char byte) {
  if (byte <= 0x20 || byte >= 0x7F) return true;  // controls, space, DEL, non-ASCII
  switch (byte) {
    case '"':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '|':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<std::string> url_for_system_handler(std::string_view url) {
  constexpr std::string_view hex_digits = "0123456789ABCDEF";
  std::string handed;
  handed.reserve(url.size());
  for (const char character : url) {
    const auto byte = static_cast<unsigned char>(character);
    // A space (0x20) becomes "%20" and a '"' becomes "%22"; '%' itself passes unchanged, so
    // escapes already in the URL stay as they are.
    if (breaks_a_command_line(byte)) {
      handed += '%';
      handed += hex_digits[byte >> 4];
      handed += hex_digits[byte & 0x0F];
    } else {
      handed += character;
    }
    // Checked after each byte, so an overlong URL is rejected as soon as the limit is crossed,
    // without encoding the rest.
    if (handed.size() > max_handed_url_length) return std::nullopt;
  }
  return handed;
}

}  // namespace corvan::system
