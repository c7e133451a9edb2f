#include "update_client/base64.h"

#include <sodium.h>

#include "update_client/sodium_init.h"

namespace corvan::update_client {

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text, std::size_t max_bytes) {
  if (!ensure_sodium()) return std::nullopt;
  // Padded Base64 always comes in groups of four characters; anything else is malformed.
  if (text.size() % 4 != 0) return std::nullopt;
  const std::size_t capacity = text.size() / 4 * 3;
  if (capacity > max_bytes + 2) return std::nullopt;
  std::vector<std::uint8_t> bytes(capacity == 0 ? 1 : capacity);
  std::size_t decoded = 0;
  const char* end = nullptr;
  // With a non-null end pointer libsodium stops at the first character outside the alphabet instead of
  // failing, so the end must be checked to reject trailing garbage.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &decoded, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  if (end != text.data() + text.size() || decoded > max_bytes) return std::nullopt;
  bytes.resize(decoded);
  return bytes;
}

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  ensure_sodium();
  const std::size_t length = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string text(length, '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(length - 1);  // the encoded length counts the terminating NUL
  return text;
}

}  // namespace corvan::update_client
