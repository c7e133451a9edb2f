// The update settings ("updater" member of the plugin settings) and the values of the running program
// that requests and lookups use.
#pragma once

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/error.h"
#include "support/semantic_version.h"
#include "update_client/http_transport.h"

namespace corvan::update_client {

struct UpdateSettings {
  std::vector<std::string> endpoints;       // manifest addresses in the order they are asked
  std::string pubkey;                       // Base64 of a minisign public-key file
  std::vector<HttpHeader> headers;          // extra request headers ("headers"); none in this build
  std::string install_mode = "passive";     // "windows" → "installMode": basicUi, quiet or passive
  std::vector<std::string> installer_args;  // "windows" → "installerArgs"
  bool require_signed_version = false;      // "requireSignedVersion"
  bool allow_downgrades = false;            // "allowDowngrades"
};

// Reads the "updater" settings object. Unknown members are ignored; a member of the wrong type is an
// error naming it.
Result<UpdateSettings> read_update_settings(const nlohmann::json& updater);

// Start-up validation: every endpoint must be a URL whose scheme is exactly "https".
Result<void> validate_update_settings(const UpdateSettings& settings);

// Both, as the update facility does once when the application is built.
Result<UpdateSettings> load_update_settings(const nlohmann::json& updater);

inline constexpr std::string_view kInsecureEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";

// What the update client needs to know about the running program.
struct RunningProgram {
  SemanticVersion current_version;           // the application's version
  std::string app_name;                      // the package name ("Corvan")
  std::string target = "windows";            // the operating system of the update packages
  std::string arch = "x86_64";               // the processor architecture of this build
  std::optional<std::string> bundle_type;    // installer kind recorded in the executable ("nsis"), if any
  std::vector<std::string> start_arguments;  // this process's arguments without the program path
  std::function<void()> pre_exit_cleanup;    // run by the installer hand-off before it starts the installer
  // Undoes pre_exit_cleanup when the installer could not be started and the process goes on.
  std::function<void()> resume_after_failed_launch;
  // Where the running executable is; the system's error when it cannot be told.
  std::function<Result<std::filesystem::path>()> executable_path;
};

// The processor architecture this program was built for, in the update platform keys' spelling.
std::string_view build_arch();

// The path of the running executable, from the operating system.
Result<std::filesystem::path> running_executable_path();

}  // namespace corvan::update_client
