#include "update_client/update_client.h"

#include <charconv>
#include <utility>

#include "support/try.h"
#include "update_client/package_buffer.h"
#include "update_client/release_manifest.h"
#include "url/url.h"

namespace corvan::update_client {
namespace {

std::vector<HttpHeader> request_headers(std::span<const HttpHeader> configured, std::string_view accept) {
  std::vector<HttpHeader> headers(configured.begin(), configured.end());
  if (!has_header(headers, "Accept")) headers.push_back({"Accept", std::string(accept)});
  if (!has_header(headers, "User-Agent")) headers.push_back({"User-Agent", std::string(kUserAgent)});
  return headers;
}

void replace_all(std::string& text, std::string_view pattern, std::string_view replacement) {
  std::size_t position = 0;
  while ((position = text.find(pattern, position)) != std::string::npos) {
    text.replace(position, pattern.size(), replacement);
    position += replacement.size();
  }
}

Result<void> prepare_check(const UpdateSettings& settings, const RunningProgram& program) {
  if (settings.endpoints.empty()) return fail(std::string(kNoEndpoints));
  const auto executable =
      TRY(program.executable_path ? program.executable_path() : running_executable_path());
  if (!executable.has_parent_path()) return fail(std::string(kNoExtractPath));
  return {};
}

// What one endpoint answered when it gave no error: no update (204), an answer to pass over (not 2xx),
// or a manifest.
struct EndpointReply {
  std::optional<ReleaseManifest> manifest{};
  bool no_update = false;
};

// Asks one endpoint. A failure whose kind is `unreachable` (the request got no answer) or `invalid`
// (JSON that makes no valid manifest) lets the next endpoint be asked; any other ends the check.
Result<EndpointReply> ask_endpoint(HttpTransport& transport, const std::string& address,
                                   std::span<const HttpHeader> headers) {
  int status = 0;
  bool too_large = false;
  std::string body;
  auto sent = transport.get(
      address, headers,
      [&](const HttpResponseHead& head) {
        status = head.status;
        // Only a 2xx answer other than 204 has a body worth reading.
        return status >= 200 && status <= 299 && status != 204;
      },
      [&](std::span<const std::uint8_t> chunk) {
        if (body.size() + chunk.size() > kMaxManifestBytes) {
          too_large = true;
          return false;
        }
        body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        return true;
      });
  if (!sent) {
    // Once a 2xx answer has begun, a failure is one of reading its body, which ends the check; before
    // that the request itself failed and the next endpoint is asked.
    const bool body_started = status >= 200 && status <= 299;
    return fail(std::move(sent.error().message), body_started ? ErrorKind::other : ErrorKind::unreachable);
  }
  if (status == 204) return EndpointReply{.no_update = true};
  if (status < 200 || status > 299) return EndpointReply{};
  if (too_large) {
    return fail("the update manifest from " + address + " is larger than " +
                std::to_string(kMaxManifestBytes) + " bytes");
  }
  return EndpointReply{.manifest = TRY(read_release_manifest(body))};
}

// "`Download request failed with status: 404 Not Found`": the code and its standard reason phrase (the
// server's own phrase only for a code without one), in backquotes.
std::string download_status_error(const HttpResponseHead& head) {
  std::string_view reason = standard_reason_phrase(head.status);
  if (reason.empty()) reason = head.reason;
  std::string text = "`Download request failed with status: ";
  text += std::to_string(head.status);
  if (!reason.empty()) {
    text += ' ';
    text += reason;
  }
  text += '`';
  return text;
}

bool is_visible_ascii_or_tab(std::string_view text) {
  for (const char c : text) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

}  // namespace

std::string fill_endpoint_placeholders(std::string_view endpoint, std::string_view current_version,
                                       std::string_view target, std::string_view arch,
                                       std::string_view bundle_type) {
  std::string address(endpoint);
  // The URL parser percent-encodes braces in paths, so both spellings of each placeholder are filled.
  replace_all(address, "%7B%7Bcurrent_version%7D%7D", current_version);
  replace_all(address, "%7B%7Btarget%7D%7D", target);
  replace_all(address, "%7B%7Barch%7D%7D", arch);
  replace_all(address, "%7B%7Bbundle_type%7D%7D", bundle_type);
  replace_all(address, "{{current_version}}", current_version);
  replace_all(address, "{{target}}", target);
  replace_all(address, "{{arch}}", arch);
  replace_all(address, "{{bundle_type}}", bundle_type);
  return address;
}

Result<std::optional<AvailableUpdate>> check_update(const UpdateSettings& settings,
                                                    const RunningProgram& program, HttpTransport& transport) {
  TRY(prepare_check(settings, program));
  const std::vector<HttpHeader> headers = request_headers(settings.headers, "application/json");
  const std::string current_version = program.current_version.to_string();

  std::optional<ReleaseManifest> manifest;
  std::optional<Error> remembered;
  for (const std::string& endpoint : settings.endpoints) {
    const std::string address = fill_endpoint_placeholders(
        endpoint, current_version, program.target, program.arch, program.bundle_type.value_or("unknown"));
    auto parsed = url::parse(address);
    if (!parsed) return fail("invalid updater endpoint `" + address + "`: " + parsed.error().message);

    auto answer = ask_endpoint(transport, std::string(parsed->href()), headers);
    if (!answer) {
      const ErrorKind kind = answer.error().kind;
      if (kind != ErrorKind::unreachable && kind != ErrorKind::invalid)
        return std::unexpected(std::move(answer.error()));
      remembered = std::move(answer.error());
      continue;
    }
    if (answer->no_update) return std::optional<AvailableUpdate>();
    if (!answer->manifest) continue;
    manifest = std::move(answer->manifest);
    remembered.reset();
    break;
  }
  if (!manifest) return std::unexpected(remembered.value_or(Error{std::string(kNoValidRelease)}));

  // The platform entry is required whether or not the version is newer.
  const auto keys = platform_keys(program.target, program.arch, program.bundle_type);
  auto entry = TRY(pick_platform_entry(*manifest, keys));
  if (!is_update(manifest->version, program.current_version, settings.allow_downgrades)) {
    return std::optional<AvailableUpdate>();
  }

  AvailableUpdate update;
  update.version = manifest->version.to_string();
  update.notes = std::move(manifest->notes);
  update.pub_date = manifest->pub_date;
  update.download_url = std::move(entry.url);
  update.signature = std::move(entry.signature);
  update.current_version = current_version;
  update.app_name = program.app_name;
  update.request_headers = settings.headers;
  update.install = InstallSettings{.pubkey = settings.pubkey,
                                   .require_signed_version = settings.require_signed_version,
                                   .install_mode = settings.install_mode,
                                   .installer_args = settings.installer_args,
                                   .start_arguments = program.start_arguments,
                                   .relaunch = true,
                                   .pre_exit_cleanup = program.pre_exit_cleanup,
                                   .resume_after_failed_launch = program.resume_after_failed_launch};
  return std::optional<AvailableUpdate>(std::move(update));
}

std::optional<std::uint64_t> announced_length_of(const HttpResponseHead& head) {
  const auto value = head.header("Content-Length");
  if (!value || value->empty() || !is_visible_ascii_or_tab(*value)) return std::nullopt;
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), length);
  if (error != std::errc() || end != value->data() + value->size()) return std::nullopt;
  return length;
}

Result<std::vector<std::uint8_t>> download_update(const AvailableUpdate& update, const OnChunk& on_chunk,
                                                  HttpTransport& transport) {
  const std::vector<HttpHeader> headers = request_headers(update.request_headers, "application/octet-stream");
  std::vector<std::uint8_t> package;
  std::optional<std::uint64_t> announced;
  std::optional<Error> status_error;
  auto received = transport.get(
      update.download_url, headers,
      [&](const HttpResponseHead& head) {
        if (head.status < 200 || head.status > 299) {
          status_error = Error{download_status_error(head)};
          return false;
        }
        announced = announced_length_of(head);
        reserve_package(package, announced);
        return true;
      },
      [&](std::span<const std::uint8_t> chunk) {
        if (on_chunk) on_chunk(chunk.size(), announced);
        append_chunk(package, chunk);
        return true;
      });
  if (!received) return std::unexpected(received.error());
  if (status_error) return std::unexpected(std::move(*status_error));

  TRY(verify_package(package, update.install.pubkey, update.signature, update.version,
                     update.install.require_signed_version));
  return package;
}

}  // namespace corvan::update_client
