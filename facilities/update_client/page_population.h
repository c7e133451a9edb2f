// Asking the system to back a range of memory with pages now rather than on first touch.
#pragma once

#include <cstdint>

namespace corvan::update_client {

// Maps the whole pages inside [begin, end) in one call, where the system offers that; elsewhere
// nothing, and the pages come on demand as they are written. Only a hint either way.
void populate_pages(std::uint8_t* begin, std::uint8_t* end);

}  // namespace corvan::update_client
