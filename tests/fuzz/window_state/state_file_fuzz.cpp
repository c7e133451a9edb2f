// The window-state file as it may be found on disk: any bytes. Reading never fails loudly, and what it
// accepts is written back in the file's own form and read again to the same placements.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "window_state/placement_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvan::window_state;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto placements = read_placement_file(text);
  if (!placements) return 0;
  const std::string written = placement_file_text(*placements);
  const auto again = read_placement_file(written);
  if (!again || *again != *placements) std::abort();
  if (placement_file_text(*again) != written) std::abort();
  return 0;
}
