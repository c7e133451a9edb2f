#include "update_client/update_settings.h"

#include <system_error>

#include "platform/system/executable_path.h"
#include "support/try.h"
#include "url/url.h"

namespace corvan::update_client {
namespace {

using nlohmann::json;

Result<std::vector<std::string>> read_string_array(const json& value, std::string_view name) {
  if (!value.is_array())
    return fail("invalid type for updater setting `" + std::string(name) + "`: expected an array of strings");
  std::vector<std::string> strings;
  for (const json& item : value) {
    if (!item.is_string())
      return fail("invalid type for updater setting `" + std::string(name) +
                  "`: expected an array of strings");
    strings.push_back(item.get<std::string>());
  }
  return strings;
}

Result<bool> read_flag(const json& updater, const char* name) {
  const auto member = updater.find(name);
  if (member == updater.end() || member->is_null()) return false;
  if (!member->is_boolean())
    return fail("invalid type for updater setting `" + std::string(name) + "`: expected a boolean");
  return member->get<bool>();
}

Result<void> read_windows_settings(const json& windows, UpdateSettings& settings) {
  if (!windows.is_object()) return fail("invalid type for updater setting `windows`: expected an object");
  if (const auto mode = windows.find("installMode"); mode != windows.end() && !mode->is_null()) {
    if (!mode->is_string()) return fail("invalid type for updater setting `installMode`: expected a string");
    const auto text = mode->get<std::string>();
    if (text != "basicUi" && text != "quiet" && text != "passive") {
      return fail("unknown variant `" + text +
                  "` for updater setting `installMode`, expected one of `basicUi`, `quiet`, `passive`");
    }
    settings.install_mode = text;
  }
  if (const auto args = windows.find("installerArgs"); args != windows.end() && !args->is_null()) {
    auto strings = TRY(read_string_array(*args, "installerArgs"));
    settings.installer_args = std::move(strings);
  }
  return {};
}

}  // namespace

Result<UpdateSettings> read_update_settings(const json& updater) {
  if (!updater.is_object()) return fail("invalid type for the updater settings: expected an object");
  UpdateSettings settings;
  if (const auto endpoints = updater.find("endpoints"); endpoints != updater.end() && !endpoints->is_null()) {
    auto strings = TRY(read_string_array(*endpoints, "endpoints"));
    settings.endpoints = std::move(strings);
  }
  const auto pubkey = updater.find("pubkey");
  if (pubkey == updater.end() || pubkey->is_null()) return fail("missing updater setting `pubkey`");
  if (!pubkey->is_string()) return fail("invalid type for updater setting `pubkey`: expected a string");
  settings.pubkey = pubkey->get<std::string>();
  if (const auto headers = updater.find("headers"); headers != updater.end() && !headers->is_null()) {
    if (!headers->is_object())
      return fail("invalid type for updater setting `headers`: expected an object of strings");
    for (const auto& [name, value] : headers->items()) {
      if (!value.is_string())
        return fail("invalid type for updater setting `headers`: expected an object of strings");
      settings.headers.push_back(HttpHeader{name, value.get<std::string>()});
    }
  }
  if (const auto windows = updater.find("windows"); windows != updater.end() && !windows->is_null()) {
    TRY(read_windows_settings(*windows, settings));
  }
  auto require_signed_version = TRY(read_flag(updater, "requireSignedVersion"));
  settings.require_signed_version = require_signed_version;
  auto allow_downgrades = TRY(read_flag(updater, "allowDowngrades"));
  settings.allow_downgrades = allow_downgrades;
  return settings;
}

Result<void> validate_update_settings(const UpdateSettings& settings) {
  for (const std::string& endpoint : settings.endpoints) {
    const auto parsed = url::parse(endpoint);
    if (!parsed) return fail("invalid updater endpoint `" + endpoint + "`: " + parsed.error().message);
    if (parsed->scheme() != "https") return fail(std::string(kInsecureEndpoint));
  }
  return {};
}

Result<UpdateSettings> load_update_settings(const json& updater) {
  auto settings = read_update_settings(updater);
  if (!settings) return settings;
  TRY(validate_update_settings(*settings));
  return settings;
}

std::string_view build_arch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return "i686";
#elif defined(__arm__) || defined(_M_ARM)
  return "armv7";
#else
  return "unknown";
#endif
}

Result<std::filesystem::path> running_executable_path() {
  return system::executable_path();
}

}  // namespace corvan::update_client
