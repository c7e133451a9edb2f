#include "manifest/manifest.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <string>
#include <vector>

#include "manifest/build_values.h"
#include "manifest/build_version.h"
#include "platform/system/program_icon.h"
#include "support/png_decode.h"
#include "temp_folder.h"

namespace corvan::manifest {
namespace {

const std::filesystem::path kAppFolder = CORVAN_APP_DIR;

class BuiltManifest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto built = build_manifest();
    ASSERT_TRUE(built) << built.error().message;
    manifest_ = new ApplicationManifest(std::move(*built));
  }
  static void TearDownTestSuite() {
    delete manifest_;
    manifest_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(manifest_, nullptr); }

  static ApplicationManifest* manifest_;
};

ApplicationManifest* BuiltManifest::manifest_ = nullptr;

std::string expected_identifier(std::string_view origin) {
  std::string host(origin.substr(origin.find("://") + 3));
  if (const std::size_t port = host.rfind(':'); port != std::string::npos) host.resize(port);
  std::string reversed;
  while (!host.empty()) {
    const std::size_t dot = host.rfind('.');
    reversed += (reversed.empty() ? "" : ".") + host.substr(dot == std::string::npos ? 0 : dot + 1);
    host.resize(dot == std::string::npos ? 0 : dot);
  }
  return reversed + ".corvan.windows";
}

TEST_F(BuiltManifest, IdentityValues) {
  EXPECT_EQ(manifest_->product_name, "Corvan");
  EXPECT_EQ(manifest_->version, build_version::version);
  EXPECT_EQ(manifest_->identifier, expected_identifier(build_values::default_origin));
  EXPECT_TRUE(manifest_->identifier.ends_with(".corvan.windows"));
  EXPECT_TRUE(manifest_->windows.empty());
  // The test program is not packaged, so it carries no installer record.
  EXPECT_EQ(manifest_->installer_kind, InstallerKind::none);
}

TEST(InstallerKindNamed, RecordTexts) {
  const struct {
    std::optional<std::string> record;
    InstallerKind kind;
  } cases[] = {
      {"nsis", InstallerKind::nsis}, {"msi", InstallerKind::msi},   {std::nullopt, InstallerKind::none},
      {"", InstallerKind::none},     {"NSIS", InstallerKind::none}, {"zip", InstallerKind::none},
  };
  for (const auto& c : cases)
    EXPECT_EQ(installer_kind_named(c.record), c.kind) << c.record.value_or("(none)");
}

TEST_F(BuiltManifest, VersionParsesAsSemanticVersion) {
  const auto parsed = parse_semantic_version(manifest_->version);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(manifest_->package.version, *parsed);
  EXPECT_EQ(manifest_->package.version.major, 1u);
  EXPECT_EQ(manifest_->package.version.minor, 0u);
  EXPECT_EQ(manifest_->package.version.patch, 0u);
  EXPECT_TRUE(manifest_->package.version.pre_release.empty());
  EXPECT_TRUE(manifest_->package.version.build_metadata.empty());
}

TEST_F(BuiltManifest, PackageRecord) {
  EXPECT_EQ(manifest_->package.name, manifest_->product_name);
  EXPECT_EQ(manifest_->package.authors, "");
  EXPECT_EQ(manifest_->package.description, "Corvan for Windows");
  EXPECT_EQ(manifest_->package.executable_name, "corvan");
}

TEST_F(BuiltManifest, ContentSecurityPolicyText) {
  EXPECT_EQ(manifest_->content_security_policy,
            "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; "
            "connect-src ipc: http://ipc.localhost " +
                std::string(build_values::default_origin));
}

TEST_F(BuiltManifest, IndexPagePolicyAllowsTheLauncherScriptHash) {
  const auto hashes = manifest_->assets.global_hashes();
  ASSERT_EQ(hashes.size(), 1u);
  const std::string expected =
      "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self' " +
      std::string(hashes[0].value) + "; connect-src ipc: http://ipc.localhost " +
      std::string(build_values::default_origin);
  EXPECT_EQ(manifest_->content_security_policy_for("/index.html"), expected);
}

TEST_F(BuiltManifest, PluginSettingsHoldExactlyDeepLinkAndUpdater) {
  std::vector<std::string> members;
  for (const auto& [key, value] : manifest_->plugins.items()) members.push_back(key);
  EXPECT_EQ(members, (std::vector<std::string>{"deep-link", "updater"}));
  EXPECT_FALSE(manifest_->plugin_settings("single-instance").has_value());
  EXPECT_FALSE(manifest_->plugin_settings("window-state").has_value());
}

TEST_F(BuiltManifest, DeepLinkSettingsNameTheCorvanScheme) {
  const auto deep_link = manifest_->plugin_settings("deep-link");
  ASSERT_TRUE(deep_link.has_value());
  EXPECT_EQ(*deep_link, nlohmann::json::parse(R"({"desktop": {"schemes": ["corvan"]}})"));
}

TEST_F(BuiltManifest, UpdaterSettings) {
  const auto updater = manifest_->plugin_settings("updater");
  ASSERT_TRUE(updater.has_value());
  std::vector<std::string> members;
  for (const auto& [key, value] : updater->items()) members.push_back(key);
  EXPECT_EQ(members, (std::vector<std::string>{"endpoints", "pubkey", "windows"}));
  EXPECT_EQ(updater->at("endpoints"), nlohmann::json::array({std::string(build_values::default_origin) +
                                                             "/downloads/windows/latest.json"}));
  EXPECT_EQ(updater->at("windows"), nlohmann::json::parse(R"({"installMode": "passive"})"));
}

// Where the executable carries its icon (Windows), the window icon is that icon as the system loads it
// (its own test, under Wine, runs a program that carries it); elsewhere it is the launcher's logo at
// 32 pixels.
TEST_F(BuiltManifest, DefaultWindowIconIsTheProgramsIconOrElseTheLogoAt32Pixels) {
  if (system::executable_carries_icon()) {
    EXPECT_EQ(manifest_->default_window_icon, system::program_icon());
    return;
  }
  const auto logo_file = kAppFolder / "logo.png";
  if (!std::filesystem::exists(logo_file)) {
    EXPECT_FALSE(manifest_->default_window_icon.has_value());
    return;
  }
  ASSERT_TRUE(manifest_->default_window_icon.has_value());
  const RgbaImage& icon = *manifest_->default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 32u * 32u * 4u);
  const std::string bytes = testing_support::read_bytes(logo_file);
  const auto logo = decode_png_rgba(bytes, 4096);
  ASSERT_TRUE(logo) << logo.error().message;
  EXPECT_EQ(icon, scale_rgba_area(*logo, 32, 32));
}

// Without a key given in the setting, the key is the key file's bytes in Base64: 152 characters for the
// two-line minisign public-key file.
TEST_F(BuiltManifest, UpdaterPubkeyIsTheUpdateKeyInBase64) {
  const auto updater = manifest_->plugin_settings("updater");
  ASSERT_TRUE(updater.has_value());
  ASSERT_TRUE(updater->at("pubkey").is_string());
  const std::string pubkey = updater->at("pubkey").get<std::string>();
  const std::string setting = CORVAN_UPDATE_PUBKEY_SETTING;
  if (!setting.empty()) {
    EXPECT_EQ(pubkey, setting);
    return;
  }
  ASSERT_GE(sodium_init(), 0);
  EXPECT_EQ(pubkey.size(), 152u);
  std::string decoded(pubkey.size(), '\0');
  std::size_t decoded_size = 0;
  ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(), pubkey.data(),
                              pubkey.size(), nullptr, &decoded_size, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  decoded.resize(decoded_size);
  EXPECT_EQ(decoded, testing_support::read_bytes(CORVAN_UPDATE_PUBKEY_FILE_PATH));
  EXPECT_TRUE(decoded.starts_with("untrusted comment: "));
  EXPECT_TRUE(decoded.ends_with("\n"));
}

TEST(WindowIcon, NoLogoMeansNoIcon) {
  const PackedAssetTable empty{};
  EXPECT_FALSE(window_icon_from_logo(AssetTable(empty)).has_value());
}

TEST(PluginSettings, FollowTheOriginAndKeyGiven) {
  const auto settings = plugin_settings_for("https://other.test", "a2V5");
  EXPECT_EQ(settings.at("updater").at("endpoints"),
            nlohmann::json::array({"https://other.test/downloads/windows/latest.json"}));
  EXPECT_EQ(settings.at("updater").at("pubkey"), "a2V5");
}

TEST(PluginSettings, AnExplicitEndpointReplacesTheDerivedOne) {
  const auto settings = plugin_settings_for("http://127.0.0.1:8765", "a2V5",
                                            "https://127.0.0.1:8766/downloads/windows/latest.json");
  EXPECT_EQ(settings.at("updater").at("endpoints"),
            nlohmann::json::array({"https://127.0.0.1:8766/downloads/windows/latest.json"}));
}

}  // namespace
}  // namespace corvan::manifest
