// The application manifest: every value fixed when the program is built (identity, version, the
// launcher page's files and their security policy, facility settings, access table, window icon).
// Built once at start-up; read-only afterwards and safe to read from any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/access.h"
#include "manifest/asset_table.h"
#include "support/error.h"
#include "support/rgba_image.h"
#include "support/semantic_version.h"

namespace corvan::manifest {

// The kind of installer that delivers the executable, recorded when the installer is built.
enum class InstallerKind : std::uint8_t { none, msi, nsis };

struct PackageRecord {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string executable_name;
};

// A window the configuration declares; the shell declares none (the main window is built in code).
struct DeclaredWindow {
  std::string label;
};

struct ApplicationManifest {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string content_security_policy;
  std::vector<DeclaredWindow> windows;
  nlohmann::json plugins;  // one member per facility that takes settings: "deep-link", "updater"
  PackageRecord package;
  AssetTable assets;
  std::optional<RgbaImage> default_window_icon;
  AccessTable access;
  InstallerKind installer_kind = InstallerKind::none;

  // The settings member of one facility, or none; each facility reads and checks its own.
  std::optional<nlohmann::json> plugin_settings(std::string_view facility) const;
  // The policy an HTML page of the asset table is served with: the base policy plus the hash sources
  // of that page (the global script hashes and the page's own).
  std::string content_security_policy_for(std::string_view page_key) const;
};

// The side of the window icon drawn from the logo, where the executable carries no icon of its own:
// the classic large-icon size.
inline constexpr std::uint32_t kDefaultIconSide = 32;

// Assembles the manifest from the compiled-in values. Fails only when a compiled-in value is unusable
// (a version that does not parse, a grant pattern that does not compile).
Result<ApplicationManifest> build_manifest();

// Pieces of build_manifest, each usable on its own.

// The installer kind named by the executable's packaging record: "nsis" or "msi"; none for no record or
// a text that names neither.
InstallerKind installer_kind_named(const std::optional<std::string>& record);
// The update endpoint is update_endpoint when given, else the default origin's
// /downloads/windows/latest.json.
nlohmann::json plugin_settings_for(std::string_view default_origin, std::string_view update_pubkey,
                                   std::string_view update_endpoint = {});
// The launcher logo ("/logo.png") decoded and scaled to side × side, or none without a usable logo.
std::optional<RgbaImage> window_icon_from_logo(const AssetTable& assets,
                                               std::uint32_t side = kDefaultIconSide);

}  // namespace corvan::manifest
