#include "package_buffer.h"

#include <algorithm>
#include <cstddef>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace corvan::update_client {
namespace {

// A false announcement must not make us allocate gigabytes at once: above this the buffer grows as the
// bytes arrive instead.
constexpr std::uint64_t kMaxReservedBytes = std::uint64_t{2} * 1024 * 1024 * 1024;

// Asks the kernel to map the unused room of the buffer now, in one call, rather than one page fault per
// page as the bytes are copied in; for a package of hundreds of MiB the faults cost more than the copy.
// Only a hint: when the kernel does not know the request, the pages come on demand as before.
void make_room_present(std::vector<std::uint8_t>& package) {
#if defined(__linux__)
  constexpr int kPopulateWrite = 23;  // MADV_POPULATE_WRITE (Linux 5.14), named here for older headers
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto room_begin = reinterpret_cast<std::uintptr_t>(package.data() + package.size());
  const auto room_end = reinterpret_cast<std::uintptr_t>(package.data() + package.capacity());
  const std::uintptr_t first = (room_begin + page - 1) / page * page;
  const std::uintptr_t last = room_end / page * page;
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, kPopulateWrite);
#else
  (void)package;
#endif
}

}  // namespace

void reserve_package(std::vector<std::uint8_t>& package, std::optional<std::uint64_t> announced_length) {
  if (!announced_length || *announced_length > kMaxReservedBytes) return;
  package.reserve(static_cast<std::size_t>(*announced_length));
  make_room_present(package);
}

void append_chunk(std::vector<std::uint8_t>& package, std::span<const std::uint8_t> chunk) {
  if (package.capacity() - package.size() < chunk.size()) {
    package.reserve(std::max(package.capacity() * 2, package.size() + chunk.size()));
    make_room_present(package);
  }
  package.insert(package.end(), chunk.begin(), chunk.end());
}

}  // namespace corvan::update_client
