// The release manifest reader, platform choice and update decision on arbitrary bodies, and the RFC 3339
// reader on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update_client/release_manifest.h"
#include "update_client/rfc3339.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvan::update_client;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (const auto time = parse_rfc3339(input); time && time->nanoseconds >= 1000000000u) std::abort();

  static const auto current = corvan::parse_semantic_version("1.0.0");
  static const auto keys = platform_keys("windows", "x86_64", "nsis");
  const auto manifest = read_release_manifest(input);
  if (!manifest) {
    if (manifest.error().message.empty()) std::abort();  // every refusal says why
    return 0;
  }
  // A valid manifest has exactly one of the two forms.
  if (manifest->platforms.has_value() == manifest->dynamic_entry.has_value()) std::abort();
  (void)pick_platform_entry(*manifest, keys);
  (void)is_update(manifest->version, *current, false);
  (void)is_update(manifest->version, *current, true);
  return 0;
}
