// Signing a release file the way minisign does by default: an "ED" signature over the file's BLAKE2b-512
// digest, and a global signature over that signature and the trusted comment. The trusted comment always
// carries the release version, so the update client can bind the package to the announced version.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "corvan-sign/secret_key.h"
#include "support/error.h"
#include "update_client/minisign.h"

namespace corvan::sign {

using Blake2bDigest = std::array<std::uint8_t, 64>;

// The file's BLAKE2b-512 digest, read in blocks; the file is never held in memory whole.
Result<Blake2bDigest> digest_of_file(const std::filesystem::path& file);

// "timestamp:<t>\tfile:<name>\tversion:<v>", then "\t" and `extra` when given. Refuses texts that would
// break the comment's structure: tabs or line breaks in the name, line breaks in `extra`, a second
// "version:" field, a version that is no semantic version, or a comment minisign could not read back.
Result<std::string> trusted_comment_for(std::string_view file_name, std::string_view version,
                                        std::string_view extra, std::int64_t timestamp);

update_client::MinisignSignature sign_digest(const SecretKey& key, const Blake2bDigest& digest,
                                             std::string trusted_comment);

}  // namespace corvan::sign
