// The shell's own pages on the host's local content origin, answered from the manifest's asset table.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "manifest/asset_table.h"
#include "manifest/manifest.h"
#include "platform/host.h"

namespace corvan::app {

// The page served for the origin's root and for every path the table cannot answer otherwise.
inline constexpr std::string_view launcher_page_key = "/index.html";
// The launcher page's query parameters (read by app/launcher.js): the application page to return to
// once the web application answers, instead of the start page; and, set to 1, that the page starts in
// its offline notice and waits for the user's retry.
inline constexpr std::string_view launcher_return_parameter = "return";
inline constexpr std::string_view launcher_wait_parameter = "wait";

// The table key a request path selects: "" and "/" select the launcher page; a path that is a key
// selects itself; otherwise the path followed by ".html", then the path followed by "/index.html",
// and finally the launcher page.
std::string asset_key_for_path(const manifest::AssetTable& assets, std::string_view path);

// The content-security policy an HTML page is served with, by the page's key.
using PagePolicy = std::function<std::string(std::string_view page_key)>;

// The response for a request path: the selected file with its content type and, for an HTML page, the
// page's policy. None when the selected file cannot be read from the table.
std::optional<host::Asset> serve_local_content(const manifest::AssetTable& assets, const PagePolicy& policy,
                                               std::string_view path);

// The host's asset provider for this manifest: its asset table, and for HTML pages its policy with
// the page's hash sources. The manifest must outlive the provider.
host::AssetProvider local_content_provider(const manifest::ApplicationManifest& manifest);

}  // namespace corvan::app
