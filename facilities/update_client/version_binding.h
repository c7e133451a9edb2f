// Version binding: a signature's trusted comment may name the version the package was signed for, so a
// tampered manifest cannot pass off an older signed release as the announced one.
#pragma once

#include <optional>
#include <string_view>

#include "support/error.h"

namespace corvan::update_client {

// Splits the trusted comment at tabs; the first field beginning "version:" must name
// `announced_version`. Both texts, leading "v" removed, are compared as semantic versions (every part,
// build metadata included); when either does not parse, the texts must be identical. Without such a
// field the comment passes unless `require_signed_version` is set.
Result<void> check_signed_version(std::string_view trusted_comment, std::string_view announced_version,
                                  bool require_signed_version);

// The value of the first "version:" field, if any.
std::optional<std::string_view> signed_version_of(std::string_view trusted_comment);

}  // namespace corvan::update_client
