// Resolves the repository's capability records and permission sections into the flat grant and denial
// lists that reach run time, and writes them as a generated C++ source.
//
// A permission section (capabilities/permissions/*.json):
//   {"section": "corvan", "description": "...",
//    "permissions": {"allow-host-message": {"description": "...", "allow": ["host_message"]}, ...},
//    "sets": {"name": ["permission", ...]}, "default": ["permission", ...]}      (sets and default optional)
// A capability record (capabilities/*.json):
//   {"identifier": "remote", "description": "...", "context": "local" | "remote",
//    "urls": ["${DEFAULT_ORIGIN}/*", ...]            (remote only: URL patterns)
//    "windows": ["main"], "webviews": [...],          (label globs; at least one of the two)
//    "permissions": ["corvan:allow-host-message"]}   ("section:permission", "section:set" or
//    "section:default")
// In URLs, ${DEFAULT_ORIGIN} stands for the default web origin and ${DEFAULT_ORIGIN_WWW} for the same
// origin with "www." before its host.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/grant_records.h"
#include "support/error.h"

namespace corvan::manifest_gen {

struct Permission {
  std::vector<std::string> allow;  // command names
  std::vector<std::string> deny;
};

struct PermissionSection {
  std::string name;
  std::map<std::string, Permission> permissions;
  std::map<std::string, std::vector<std::string>> sets;  // named groups of this section's permissions
  std::vector<std::string> default_set;                  // permissions of "section:default"
  bool has_default = false;
};

struct Capability {
  std::string identifier;
  manifest::GrantContext context = manifest::GrantContext::local;
  std::vector<std::string> urls;  // remote only, placeholders not yet substituted
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::vector<std::string> permissions;  // references
};

struct ResolvedGrant {
  std::string command;
  manifest::GrantContext context = manifest::GrantContext::local;
  std::string url_pattern;  // remote only
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::string capability;  // where it came from, for the generated source's comments

  friend bool operator==(const ResolvedGrant&, const ResolvedGrant&) = default;
};

struct ResolvedAccess {
  std::vector<ResolvedGrant> grants;  // capabilities by identifier, then their permission order
  std::vector<ResolvedGrant> denials;
};

// The default web origin ("https://host[:port]", trailing "/" allowed) in the two forms URLs may name.
struct DefaultOriginForms {
  std::string origin;                     // lower case, no trailing "/"
  std::optional<std::string> www_origin;  // none when the host is an IP address, which takes no "www."
};

Result<DefaultOriginForms> default_origin_forms(std::string_view origin);
Result<PermissionSection> read_permission_section(std::string_view json_text);
Result<Capability> read_capability(std::string_view json_text);
Result<ResolvedAccess> resolve_capabilities(std::span<const PermissionSection> sections,
                                            std::span<const Capability> capabilities,
                                            const DefaultOriginForms& origin);
// The generated C++ source defining corvan::manifest::generated::resolved_access.
std::string grant_table_source(const ResolvedAccess& access);

}  // namespace corvan::manifest_gen
