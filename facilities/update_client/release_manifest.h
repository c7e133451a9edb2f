// The release manifest the update server returns: reading it, choosing this system's package and
// deciding whether the offered version is an update.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"
#include "support/semantic_version.h"
#include "update_client/rfc3339.h"

namespace corvan::update_client {

struct PlatformEntry {
  std::string url;        // absolute URL of the package
  std::string signature;  // Base64 of the package's minisign signature file
};

struct ReleaseManifest {
  SemanticVersion version;  // "version" (or "name"), leading "v" removed
  std::optional<std::string> notes;
  std::optional<Rfc3339Time> pub_date;
  // Static form: one entry per platform key. Dynamic form (no "platforms"): the one entry that serves
  // every key.
  std::optional<std::map<std::string, PlatformEntry, std::less<>>> platforms;
  std::optional<PlatformEntry> dynamic_entry;
};

// The largest manifest body read; a bigger one is a failure to read the body.
inline constexpr std::size_t kMaxManifestBytes = 1024 * 1024;

// The manifest in `body`. A failure says why by its kind: `malformed` when the body is no JSON at all
// (the check stops), `invalid` for JSON that does not make a valid manifest (the next endpoint is
// asked).
Result<ReleaseManifest> read_release_manifest(std::string_view body);

// The manifest from a parsed JSON value (members given twice must have been refused while reading).
Result<ReleaseManifest> manifest_from_json(const nlohmann::json& value);

// The platform keys of this system in the order they are tried: with the bundle type (when one is
// recorded), then without.
std::vector<std::string> platform_keys(std::string_view target, std::string_view arch,
                                       const std::optional<std::string>& bundle_type);

// The first key's entry; an error naming the keys tried when none is present.
Result<PlatformEntry> pick_platform_entry(const ReleaseManifest& manifest, std::span<const std::string> keys);

// Whether `offered` counts as an update of `current`: greater in version order (build metadata counts),
// or, with `allow_downgrades`, merely different.
bool is_update(const SemanticVersion& offered, const SemanticVersion& current, bool allow_downgrades);

}  // namespace corvan::update_client
