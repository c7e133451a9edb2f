#include "manifest/content_security_policy.h"

#include <array>
#include <optional>
#include <vector>

namespace corvan::manifest {
namespace {

// The IPC scheme of the webview, and the loopback origin through which WebView2 reaches it.
constexpr std::string_view kIpcSchemeSource = "ipc:";
constexpr std::string_view kIpcLoopbackSource = "http://ipc.localhost";

struct Directive {
  std::string_view name;
  std::vector<std::string_view> sources;
  std::optional<HashSourceKind> hashes_of;  // which hash sources join this directive, if any
};

void append_directive(std::string& text, const Directive& directive, std::span<const HashSource> hashes) {
  if (!text.empty()) text += "; ";
  text += directive.name;
  for (const std::string_view source : directive.sources) {
    text += ' ';
    text += source;
  }
  if (!directive.hashes_of) return;
  for (const HashSource& hash : hashes) {
    if (hash.kind != *directive.hashes_of) continue;
    text += ' ';
    text += hash.value;
  }
}

}  // namespace

std::string content_security_policy(std::string_view default_origin) {
  return content_security_policy(default_origin, {});
}

std::string content_security_policy(std::string_view default_origin, std::span<const HashSource> hashes) {
  const std::array<Directive, 5> directives{{
      {"default-src", {"'self'"}, std::nullopt},
      {"img-src", {"'self'", "data:"}, std::nullopt},
      {"style-src", {"'self'"}, HashSourceKind::style},
      {"script-src", {"'self'"}, HashSourceKind::script},
      {"connect-src", {kIpcSchemeSource, kIpcLoopbackSource, default_origin}, std::nullopt},
  }};
  std::string text;
  for (const Directive& directive : directives) append_directive(text, directive, hashes);
  return text;
}

}  // namespace corvan::manifest
