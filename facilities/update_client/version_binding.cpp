#include "update_client/version_binding.h"

#include <string>

#include "support/semantic_version.h"

namespace corvan::update_client {
namespace {

constexpr std::string_view kVersionField = "version:";

bool names_same_version(std::string_view signed_version, std::string_view announced_version) {
  const auto signed_parsed = parse_tagged_version(signed_version);
  const auto announced_parsed = parse_tagged_version(announced_version);
  if (signed_parsed && announced_parsed) return *signed_parsed == *announced_parsed;
  return signed_version == announced_version;
}

}  // namespace

std::optional<std::string_view> signed_version_of(std::string_view trusted_comment) {
  while (true) {
    const std::size_t tab = trusted_comment.find('\t');
    const std::string_view field = trusted_comment.substr(0, tab);
    if (field.starts_with(kVersionField)) return field.substr(kVersionField.size());
    if (tab == std::string_view::npos) return std::nullopt;
    trusted_comment.remove_prefix(tab + 1);
  }
}

Result<void> check_signed_version(std::string_view trusted_comment, std::string_view announced_version,
                                  bool require_signed_version) {
  const auto signed_version = signed_version_of(trusted_comment);
  if (!signed_version) {
    if (!require_signed_version) return {};
    return fail(
        "The update signature does not specify the version it was signed for, which `requireSignedVersion` "
        "requires. Re-sign and re-publish this release, or disable `requireSignedVersion`.");
  }
  if (names_same_version(*signed_version, announced_version)) return {};
  return fail("The update was signed for version " + std::string(*signed_version) +
              " but the update endpoint announced version " + std::string(announced_version) +
              ". The endpoint response may have been tampered with to force installing a different release.");
}

}  // namespace corvan::update_client
