// Semantic versions (SemVer 2.0 text) and the order the updater decides "newer" by.
//
// The order: major, minor and patch numerically; a version with a pre-release part is lower than the
// same version without one; pre-release identifiers compare one by one (numeric ones numerically and
// below alphanumeric ones, alphanumeric ones as ASCII text, a shorter list lower when all shared
// identifiers are equal). When all that is equal, build metadata decides in the same way, a version
// without build metadata being lower than one with it. Unlike plain SemVer precedence, build metadata
// therefore counts, so 1.0.0+1 is newer than 1.0.0.
//
// The order is weak: build identifiers may carry leading zeros, so 1.0.0+01 and 1.0.0+1 are
// equivalent in order while their texts differ; == compares the parts exactly.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace corvan {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;     // identifiers after "-", in order; empty when none
  std::vector<std::string> build_metadata;  // identifiers after "+", in order; empty when none

  // The normalised text: "major.minor.patch[-pre.release][+build.metadata]".
  std::string to_string() const;

  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
  friend std::weak_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b);
};

// Parses strict SemVer 2.0 text: three dot-separated numbers without leading zeros, each fitting 64
// bits, then optionally "-" and dot-separated pre-release identifiers ([0-9A-Za-z-], numeric ones
// without leading zeros) and "+" and dot-separated build identifiers. No surrounding white space.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

// Release tags are often written "v1.2.0": removes every leading "v".
std::string_view strip_leading_v(std::string_view text);

// parse_semantic_version after strip_leading_v, the form version texts from the update server take.
Result<SemanticVersion> parse_tagged_version(std::string_view text);

}  // namespace corvan
