// The parts of the new-file service that are the same on every system.
#include "platform/system/new_file.h"

#include "support/try.h"

namespace corvan::system {

Result<void> write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  auto file = TRY(NewFile::create(path));
  if (auto written = file.write(bytes); !written) return written;
  return file.close();
}

}  // namespace corvan::system
