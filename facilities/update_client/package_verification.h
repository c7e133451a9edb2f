// Proof that a downloaded package is the release the update key signed: the minisign signature over
// the bytes, the global signature over the trusted comment, and the version the comment names.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "support/error.h"

namespace corvan::update_client {

// `pubkey` and `signature` are the Base64 of a public-key file and a signature file. Each failure is
// described with the text the update check reports.
Result<void> verify_package(std::span<const std::uint8_t> package, std::string_view pubkey,
                            std::string_view signature, std::string_view announced_version,
                            bool require_signed_version);

}  // namespace corvan::update_client
