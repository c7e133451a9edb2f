/*
 * Checks a release description and turns it into the text of the update manifest.
 * static_manifest_json validates everything before it builds any JSON, so a bad description yields
 * only an error and never a partial manifest. It validates the version, the optional publication
 * date, and each package entry's URL, signature file and signed version. Each entry then becomes a
 * URL and the Base64 of its whole signature file. Keys are written with ordered_json, so they
 * appear in the order they are inserted.
 */
#include "corvan-sign/release_manifest_writer.h"

#include <nlohmann/json.hpp>

#include "support/semantic_version.h"
#include "support/try.h"
#include "update_client/base64.h"
#include "update_client/minisign.h"
#include "update_client/rfc3339.h"
#include "update_client/version_binding.h"
#include "url/url.h"

namespace corvan::sign {
namespace {

// Checks the entry's URL, and that its signature file reads as one and, when it names a version, that it
// is this release's.
Result<void> check_entry(const PackageEntry& entry, const std::string& version) {
  if (auto parsed = url::parse(entry.url); !parsed) {
    return fail("invalid package URL " + entry.url + ": " + parsed.error().message);
  }
  auto signature = update_client::parse_signature_file(entry.signature_file_text);
  if (!signature) return fail("the signature file is not a minisign signature: " + signature.error().message);
  // The trusted comment of the parsed signature must agree with `version` as check_signed_version
  // reads it, so a signature file from another release is rejected here.
  if (auto bound = update_client::check_signed_version(signature->trusted_comment, version, false); !bound) {
    return fail("the signature does not belong to this version: " + bound.error().message);
  }
  return {};
}

nlohmann::ordered_json entry_json(const PackageEntry& entry) {
  // The whole .minisig text is encoded, comment lines included, not only the raw signature bytes;
  // its chars are reinterpreted as bytes without copying.
  const std::string signature = update_client::encode_base64(
      std::span(reinterpret_cast<const std::uint8_t*>(entry.signature_file_text.data()),
                entry.signature_file_text.size()));
  return {{"url", entry.url}, {"signature", signature}};
}

}  // namespace

Result<std::string> static_manifest_json(const ReleaseDescription& release) {
  if (auto version = parse_tagged_version(release.version); !version) {
    return fail("invalid version " + release.version + ": " + version.error().message);
  }
  if (release.pub_date) {
    if (auto date = update_client::parse_rfc3339(*release.pub_date); !date) {
      return fail("invalid publication date " + *release.pub_date + ": " + date.error().message);
    }
  }
  // Errors in the NSIS entry pass through unprefixed, while MSI errors below get the "MSI package:
  // " prefix to tell the two entries apart.
  TRY(check_entry(release.nsis, release.version));
  if (release.msi) {
    if (auto checked = check_entry(*release.msi, release.version); !checked)
      return fail("MSI package: " + checked.error().message);
  }

  nlohmann::ordered_json manifest;
  manifest["version"] = release.version;
  if (release.notes) manifest["notes"] = *release.notes;
  if (release.pub_date) manifest["pub_date"] = *release.pub_date;
  nlohmann::ordered_json platforms = nlohmann::ordered_json::object();
  platforms["windows-x86_64-nsis"] = entry_json(release.nsis);
  if (release.msi) platforms["windows-x86_64-msi"] = entry_json(*release.msi);
  // The NSIS entry is inserted after the optional MSI entry, so with ordered_json it is always the
  // last key under platforms.
  platforms["windows-x86_64"] = entry_json(release.nsis);
  manifest["platforms"] = std::move(platforms);
  try {
    return manifest.dump(2) + "\n";
  } catch (const nlohmann::json::exception& error) {  // invalid UTF-8 in the notes
    return fail(std::string("the manifest cannot be written: ") + error.what());
  }
}

}  // namespace corvan::sign
