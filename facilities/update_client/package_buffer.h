// The in-memory package as it is downloaded: grows chunk by chunk, with room reserved ahead and the
// reserved pages made present before the bytes arrive.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace corvan::update_client {

// Reserves room for the announced size (when it is sane) so the bytes are copied once.
void reserve_package(std::vector<std::uint8_t>& package, std::optional<std::uint64_t> announced_length);

// Appends a chunk; when the room runs out it doubles, never growing one chunk at a time.
void append_chunk(std::vector<std::uint8_t>& package, std::span<const std::uint8_t> chunk);

}  // namespace corvan::update_client
