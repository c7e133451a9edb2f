// Layout of the resolved access grants that the build generates from the capability records. The
// generated source defines generated::resolved_access; AccessTable compiles it once at start-up.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace corvan::manifest {

enum class GrantContext : std::uint8_t {
  local,   // the shell's own pages, served from its local content origin
  remote,  // pages whose URL matches the grant's URL pattern
};

struct GrantRecord {
  std::string_view command;
  GrantContext context;
  std::string_view url_pattern;                // remote grants: a URL pattern string; "" for local ones
  std::span<const std::string_view> windows;   // window label globs
  std::span<const std::string_view> webviews;  // webview label globs
};

struct GrantRecords {
  std::span<const GrantRecord> grants;   // in capability order, then permission order
  std::span<const GrantRecord> denials;  // same form; a matching denial refuses before any grant counts
};

namespace generated {
extern const GrantRecords resolved_access;
}

}  // namespace corvan::manifest
