#include "update_client/page_population.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace corvan::update_client {

void populate_pages(std::uint8_t* begin, std::uint8_t* end) {
#if defined(__linux__)
  constexpr int kPopulateWrite = 23;  // MADV_POPULATE_WRITE (Linux 5.14), named here for older headers
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto from = reinterpret_cast<std::uintptr_t>(begin);
  const auto to = reinterpret_cast<std::uintptr_t>(end);
  // Whole pages inside the range only; the partial ones at the edges fault in as usual. When the
  // kernel does not know the request, the pages come on demand as before.
  const std::uintptr_t first = (from + page - 1) / page * page;
  const std::uintptr_t last = to / page * page;
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, kPopulateWrite);
#else
  (void)begin;
  (void)end;
#endif
}

}  // namespace corvan::update_client
