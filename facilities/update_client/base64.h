// Strict Base64 (standard alphabet, with padding) as minisign files and the update settings use it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvan::update_client {

// Decodes the whole of `text`; no white space or other characters are skipped. None when `text` is not
// canonical padded Base64 or decodes to more than `max_bytes`.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text, std::size_t max_bytes);

std::string encode_base64(std::span<const std::uint8_t> bytes);

}  // namespace corvan::update_client
