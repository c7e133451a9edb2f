#include "lib/local_content.h"

#include <array>

namespace corvan::app {
namespace {

constexpr std::string_view html_content_type = "text/html";

}  // namespace

std::string asset_key_for_path(const manifest::AssetTable& assets, std::string_view path) {
  if (path.empty() || path == "/") return std::string(launcher_page_key);
  if (assets.contains(path)) return std::string(path);
  const std::array<std::string, 2> candidates{std::string(path) + ".html", std::string(path) + "/index.html"};
  for (const std::string& candidate : candidates) {
    if (assets.contains(candidate)) return candidate;
  }
  return std::string(launcher_page_key);
}

std::optional<host::Asset> serve_local_content(const manifest::AssetTable& assets, const PagePolicy& policy,
                                               std::string_view path) {
  const std::string key = asset_key_for_path(assets, path);
  std::optional<manifest::Asset> file = assets.get(key);
  if (!file) return std::nullopt;
  host::Asset response{
      .bytes = std::move(file->bytes),
      .content_type = std::string(file->content_type),
      .content_security_policy = {},
  };
  if (file->content_type == html_content_type && policy) response.content_security_policy = policy(key);
  return response;
}

host::AssetProvider local_content_provider(const manifest::ApplicationManifest& manifest) {
  const PagePolicy policy = [&manifest](std::string_view page_key) {
    return manifest.content_security_policy_for(page_key);
  };
  return [&manifest, policy](std::string_view path) {
    return serve_local_content(manifest.assets, policy, path);
  };
}

}  // namespace corvan::app
