// A content-security-policy hash source of the shell's own pages: the digest of a script or style text,
// written as a policy source ('sha256-<Base64 digest>').
#pragma once

#include <cstdint>
#include <string_view>

namespace corvan::manifest {

enum class HashSourceKind : std::uint8_t { script, style };

struct HashSource {
  HashSourceKind kind;
  std::string_view value;  // "'sha256-…'", quotes included, ready to place in a policy

  friend bool operator==(const HashSource&, const HashSource&) = default;
};

}  // namespace corvan::manifest
