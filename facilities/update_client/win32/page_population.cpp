#include "update_client/page_population.h"

namespace corvan::update_client {

// Windows commits the pages of a reserved vector as they are first written; there is nothing to ask.
void populate_pages(std::uint8_t*, std::uint8_t*) {}

}  // namespace corvan::update_client
