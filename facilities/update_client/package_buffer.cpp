#include "update_client/package_buffer.h"

#include <algorithm>
#include <cstddef>

#include "update_client/page_population.h"

namespace corvan::update_client {
namespace {

// A false announcement must not make us reserve more address space than this: above it the buffer
// grows as the bytes arrive instead.
constexpr std::uint64_t kMaxReservedBytes = std::uint64_t{2} * 1024 * 1024 * 1024;

// The room is committed in steps of this size, each when the first byte lands in it.
constexpr std::size_t kCommitStep = std::size_t{8} * 1024 * 1024;

// Asks the kernel to map the buffer's room in [from, to) now, in one call, rather than one page fault
// per page as the bytes are copied in; for a package of hundreds of MiB the faults cost more than the
// copy. Only a hint: when the kernel does not know the request, the pages come on demand as before.
void commit_room(std::vector<std::uint8_t>& package, std::size_t from, std::size_t to) {
  populate_pages(package.data() + from, package.data() + to);
}

// Commits every step of the room that the bytes [size, size + length) reach for the first time.
void commit_steps_for(std::vector<std::uint8_t>& package, std::size_t length) {
  if (length == 0) return;
  const std::size_t size = package.size();
  const std::size_t first_new_step = size == 0 ? 0 : (size - 1) / kCommitStep + 1;
  const std::size_t last_step = (size + length - 1) / kCommitStep;
  for (std::size_t step = first_new_step; step <= last_step; ++step) {
    const std::size_t from = std::max(step * kCommitStep, size);
    const std::size_t to = std::min((step + 1) * kCommitStep, package.capacity());
    if (to > from) commit_room(package, from, to);
  }
}

}  // namespace

void reserve_package(std::vector<std::uint8_t>& package, std::optional<std::uint64_t> announced_length) {
  if (!announced_length || *announced_length > kMaxReservedBytes) return;
  package.reserve(static_cast<std::size_t>(*announced_length));
}

void append_chunk(std::vector<std::uint8_t>& package, std::span<const std::uint8_t> chunk) {
  if (package.capacity() - package.size() < chunk.size()) {
    package.reserve(std::max(package.capacity() * 2, package.size() + chunk.size()));
  }
  commit_steps_for(package, chunk.size());
  package.insert(package.end(), chunk.begin(), chunk.end());
}

}  // namespace corvan::update_client
