// The update client's network side: asks the update server for the release manifest, decides whether
// it offers an update for this system, downloads the package and proves its minisign signature.
// Stateless; the update coordinator calls it from its background check task.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/error.h"
#include "update_client/http_transport.h"
#include "update_client/package_verification.h"
#include "update_client/rfc3339.h"
#include "update_client/update_settings.h"

namespace corvan::update_client {

// Identifies the client in the User-Agent of every request.
inline constexpr std::string_view kUserAgent = "corvan-update-client/1.0.0";

inline constexpr std::string_view kNoEndpoints = "Updater does not have any endpoints set.";
inline constexpr std::string_view kNoExtractPath = "Failed to determine updater package extract path.";
inline constexpr std::string_view kNoValidRelease = "Could not fetch a valid release JSON from the remote";

// What the installer hand-off needs besides the package bytes.
struct InstallSettings {
  std::string pubkey;
  bool require_signed_version = false;
  std::string install_mode = "passive";
  std::vector<std::string> installer_args;
  std::vector<std::string> start_arguments;
  bool relaunch = true;
  std::function<void()> pre_exit_cleanup;
  // Run when the installer could not be started after pre_exit_cleanup: the process goes on and takes
  // back what the clean-up gave up (the single-instance claim).
  std::function<void()> resume_after_failed_launch;
};

// A newer version offered by the update server.
struct AvailableUpdate {
  std::string version;  // normalised semantic-version text, leading "v" removed ("1.2.0")
  std::optional<std::string> notes;
  std::optional<Rfc3339Time> pub_date;
  std::string download_url;
  std::string signature;        // Base64 of the minisign signature file
  std::string current_version;  // the running version
  std::string app_name;
  std::vector<HttpHeader> request_headers;  // the configured headers, reused for the download
  InstallSettings install;
};

// Called for every chunk of the package before it is appended: its length and the announced size.
using OnChunk = std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> announced_length)>;

// No update (none offered, or not newer), an update, or an error whose message is the description
// written after "Corvan update check failed: ".
Result<std::optional<AvailableUpdate>> check_update(const UpdateSettings& settings,
                                                    const RunningProgram& program, HttpTransport& transport);

// Downloads the package into memory and verifies it; the bytes, or an error.
Result<std::vector<std::uint8_t>> download_update(const AvailableUpdate& update, const OnChunk& on_chunk,
                                                  HttpTransport& transport);

// The endpoint text with its placeholders filled in, encoded forms first, in the fixed order.
std::string fill_endpoint_placeholders(std::string_view endpoint, std::string_view current_version,
                                       std::string_view target, std::string_view arch,
                                       std::string_view bundle_type);

// The Content-Length rule: present, only visible ASCII and tabs, a decimal number that fits 64 bits.
std::optional<std::uint64_t> announced_length_of(const HttpResponseHead& head);

}  // namespace corvan::update_client
