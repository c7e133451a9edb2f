// Capability records and permission sections over arbitrary text: refused or read, never a crash or an
// escaping exception.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "manifest_gen/capability_resolver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvan::manifest_gen;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto section = read_permission_section(text);
  auto capability = read_capability(text);
  if (capability) {
    // A record that reads must also resolve or be refused cleanly against a small catalogue.
    const auto catalogue = read_permission_section(
        R"({"section": "app", "permissions": {"allow-a": {"allow": ["cmd_a"]}, "deny-a": {"deny": ["cmd_a"]}},
            "sets": {"all": ["allow-a", "deny-a"]}, "default": ["allow-a"]})");
    if (!catalogue) std::abort();
    std::vector<PermissionSection> sections{*catalogue};
    if (section && section->name != "app") sections.push_back(*section);
    const auto origin = default_origin_forms("https://corvan.example");
    if (!origin) std::abort();
    const std::vector<Capability> capabilities{*capability};
    auto resolved = resolve_capabilities(sections, capabilities, *origin);
    if (resolved) static_cast<void>(grant_table_source(*resolved));
  }
  return 0;
}
