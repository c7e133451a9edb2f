// The in-memory package as it is downloaded. The announced size only reserves address space, so the
// bytes are copied once without reallocation; memory is committed as the bytes arrive, a step ahead of
// them, so a server that announces far more than it sends costs next to nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace corvan::update_client {

// Reserves room for the announced size (when it is sane). Nothing of that room is committed yet.
void reserve_package(std::vector<std::uint8_t>& package, std::optional<std::uint64_t> announced_length);

// Appends a chunk, committing the room it lands in a step at a time; when the room runs out it
// doubles, never growing one chunk at a time.
void append_chunk(std::vector<std::uint8_t>& package, std::span<const std::uint8_t> chunk);

}  // namespace corvan::update_client
