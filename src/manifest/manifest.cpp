#include "manifest/manifest.h"

#include "manifest/build_values.h"
#include "manifest/build_version.h"
#include "manifest/content_security_policy.h"
#include "platform/system/bundle_type.h"
#include "platform/system/program_icon.h"
#include "support/png_decode.h"

namespace corvan::manifest {
namespace {

constexpr std::string_view kProductName = "Corvan";
constexpr std::string_view kVersion = build_version::version;
constexpr std::string_view kDescription = "Corvan for Windows";
constexpr std::string_view kExecutableName = "corvan";
constexpr std::string_view kDeepLinkScheme = "corvan";
constexpr std::string_view kUpdateManifestPath = "/downloads/windows/latest.json";
constexpr std::string_view kLogoKey = "/logo.png";
// The logo is a 256 × 256 artwork; anything much larger is not the logo and is not decoded.
constexpr std::uint32_t kMaxLogoSide = 4096;

}  // namespace

nlohmann::json plugin_settings_for(std::string_view default_origin, std::string_view update_pubkey,
                                   std::string_view update_endpoint) {
  using nlohmann::json;
  const std::string endpoint = update_endpoint.empty()
                                   ? std::string(default_origin) + std::string(kUpdateManifestPath)
                                   : std::string(update_endpoint);
  return json{
      {"deep-link", json{{"desktop", json{{"schemes", json::array({kDeepLinkScheme})}}}}},
      {"updater", json{{"endpoints", json::array({endpoint})},
                       {"pubkey", update_pubkey},
                       {"windows", json{{"installMode", "passive"}}}}},
  };
}

InstallerKind installer_kind_named(const std::optional<std::string>& record) {
  if (record == "nsis") return InstallerKind::nsis;
  if (record == "msi") return InstallerKind::msi;
  return InstallerKind::none;
}

std::optional<RgbaImage> window_icon_from_logo(const AssetTable& assets, std::uint32_t side) {
  const auto logo = assets.get(kLogoKey);
  if (!logo) return std::nullopt;
  auto image = decode_png_rgba(logo->bytes, kMaxLogoSide);
  if (!image) return std::nullopt;
  return scale_rgba_area(*image, side, side);
}

std::optional<nlohmann::json> ApplicationManifest::plugin_settings(std::string_view facility) const {
  const auto found = plugins.find(facility);
  if (found == plugins.end()) return std::nullopt;
  return *found;
}

std::string ApplicationManifest::content_security_policy_for(std::string_view page_key) const {
  return manifest::content_security_policy(build_values::default_origin, assets.hash_sources(page_key));
}

Result<ApplicationManifest> build_manifest() {
  auto version = parse_semantic_version(kVersion);
  if (!version) return fail("application version " + std::string(kVersion) + ": " + version.error().message);
  auto access = AccessTable::build();
  if (!access) return fail("access table: " + access.error().message);

  ApplicationManifest manifest{
      .product_name = std::string(kProductName),
      .version = std::string(kVersion),
      .identifier = std::string(build_values::identifier),
      .content_security_policy = manifest::content_security_policy(build_values::default_origin),
      .windows = {},
      .plugins = plugin_settings_for(build_values::default_origin, build_values::update_pubkey,
                                     build_values::update_endpoint),
      .package = PackageRecord{.name = std::string(kProductName),
                               .version = std::move(*version),
                               .authors = "",
                               .description = std::string(kDescription),
                               .executable_name = std::string(kExecutableName)},
      .assets = AssetTable(),
      .default_window_icon = std::nullopt,
      .access = std::move(*access),
      .installer_kind = installer_kind_named(system::recorded_bundle_type()),
  };
  // The executable's own icon where executables carry one (Windows); elsewhere, where programs keep
  // no icon inside, the launcher's logo at the classic large-icon size.
  manifest.default_window_icon =
      system::executable_carries_icon() ? system::program_icon() : window_icon_from_logo(manifest.assets);
  return manifest;
}

}  // namespace corvan::manifest
