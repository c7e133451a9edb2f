#include "update_client/release_manifest.h"

#include "support/json.h"
#include "support/try.h"
#include "url/url.h"

namespace corvan::update_client {
namespace {

using nlohmann::json;

// A member that is absent or null counts as not given.
const json* optional_member(const json& object, std::string_view name) {
  const auto member = object.find(name);
  if (member == object.end() || member->is_null()) return nullptr;
  return &*member;
}

Result<std::optional<std::string>> optional_string(const json& object, std::string_view name) {
  const json* member = optional_member(object, name);
  if (member == nullptr) return std::optional<std::string>();
  if (!member->is_string()) return fail("invalid type: `" + std::string(name) + "` must be a string");
  return std::optional<std::string>(member->get<std::string>());
}

Result<void> check_absolute_url(std::string_view text, std::string_view what) {
  if (auto parsed = url::parse(text); !parsed) {
    return fail("invalid value for " + std::string(what) + ": " + parsed.error().message);
  }
  return {};
}

Result<SemanticVersion> read_version(const json& manifest) {
  const json* version = optional_member(manifest, "version");
  const json* name = optional_member(manifest, "name");
  if (version != nullptr && name != nullptr) return fail("duplicate field `version`");
  if (version == nullptr) version = name;
  if (version == nullptr) return fail("missing field `version`");
  if (!version->is_string()) return fail("invalid type: `version` must be a string");
  return parse_tagged_version(version->get_ref<const std::string&>());
}

Result<PlatformEntry> read_platform_entry(const json& entry, const std::string& key) {
  if (!entry.is_object()) return fail("invalid type: platform `" + key + "` must be an object");
  PlatformEntry result;
  for (const char* name : {"url", "signature"}) {
    const json* member = optional_member(entry, name);
    if (member == nullptr) return fail("missing field `" + std::string(name) + "` in platform `" + key + "`");
    if (!member->is_string()) {
      return fail("invalid type: `" + std::string(name) + "` of platform `" + key + "` must be a string");
    }
    (std::string_view(name) == "url" ? result.url : result.signature) = member->get<std::string>();
  }
  TRY(check_absolute_url(result.url, "`url` of platform `" + key + "`"));
  return result;
}

Result<std::map<std::string, PlatformEntry, std::less<>>> read_platforms(const json& platforms) {
  if (!platforms.is_object()) return fail("invalid type: `platforms` must be an object");
  std::map<std::string, PlatformEntry, std::less<>> entries;
  for (const auto& [key, entry] : platforms.items()) {
    auto read = TRY(read_platform_entry(entry, key));
    entries.emplace(key, std::move(read));
  }
  return entries;
}

Result<PlatformEntry> read_dynamic_entry(const json& manifest) {
  auto url_text = TRY(optional_string(manifest, "url"));
  if (!url_text) return fail("the `url` field was not set on the updater response");
  auto signature = TRY(optional_string(manifest, "signature"));
  if (!signature) return fail("the `signature` field was not set on the updater response");
  TRY(check_absolute_url(*url_text, "`url`"));
  return PlatformEntry{std::move(*url_text), std::move(*signature)};
}

}  // namespace

Result<ReleaseManifest> manifest_from_json(const json& value) {
  if (!value.is_object()) return fail("invalid type: the update manifest must be a JSON object");
  ReleaseManifest manifest;
  auto version = TRY(read_version(value));
  manifest.version = std::move(version);

  auto notes = TRY(optional_string(value, "notes"));
  manifest.notes = std::move(notes);

  auto pub_date = TRY(optional_string(value, "pub_date"));
  if (pub_date) {
    auto parsed = parse_rfc3339(*pub_date);
    if (!parsed) return fail("invalid value for `pub_date`: " + parsed.error().message);
    manifest.pub_date = *parsed;
  }

  // With "platforms" the top-level "url" and "signature" are not looked at, whatever they hold.
  if (const json* platforms = optional_member(value, "platforms")) {
    auto entries = TRY(read_platforms(*platforms));
    manifest.platforms = std::move(entries);
  } else {
    auto entry = TRY(read_dynamic_entry(value));
    manifest.dynamic_entry = std::move(entry);
  }
  return manifest;
}

Result<ReleaseManifest> read_release_manifest(std::string_view body) {
  // Read twice: first as plain JSON, whose failure ends the check, then with members given twice
  // refused, which only makes this manifest invalid.
  if (auto document = parse_json(body); !document)
    return fail(document.error().message, ErrorKind::malformed);
  auto strict = parse_json(body, JsonReadOptions{.reject_duplicate_members = true});
  if (!strict) return fail(strict.error().message, ErrorKind::invalid);
  auto manifest = manifest_from_json(*strict);
  if (!manifest) return fail(manifest.error().message, ErrorKind::invalid);
  return std::move(*manifest);
}

std::vector<std::string> platform_keys(std::string_view target, std::string_view arch,
                                       const std::optional<std::string>& bundle_type) {
  const std::string base = std::string(target) + "-" + std::string(arch);
  std::vector<std::string> keys;
  if (bundle_type) keys.push_back(base + "-" + *bundle_type);
  keys.push_back(base);
  return keys;
}

Result<PlatformEntry> pick_platform_entry(const ReleaseManifest& manifest,
                                          std::span<const std::string> keys) {
  if (manifest.dynamic_entry) return *manifest.dynamic_entry;
  if (manifest.platforms) {
    for (const std::string& key : keys) {
      if (const auto entry = manifest.platforms->find(key); entry != manifest.platforms->end()) {
        return entry->second;
      }
    }
  }
  std::string tried;
  for (const std::string& key : keys) tried += (tried.empty() ? "" : ", ") + key;
  return fail("None of the fallback platforms `" + tried + "` were found in the response `platforms` object");
}

bool is_update(const SemanticVersion& offered, const SemanticVersion& current, bool allow_downgrades) {
  if (allow_downgrades) return offered != current;
  return offered > current;
}

}  // namespace corvan::update_client
