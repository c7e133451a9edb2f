// Hash sources computed independently of the packer, for comparison.
#pragma once

#include <sodium.h>

#include <string>
#include <string_view>

namespace corvan::manifest::testing_support {

inline std::string expected_sha256_source(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(base64) + "'";
}

}  // namespace corvan::manifest::testing_support

#include <ostream>

#include "manifest/hash_source.h"

namespace corvan::manifest {

// Readable test failure messages.
inline void PrintTo(const HashSource& source, std::ostream* out) {
  *out << (source.kind == HashSourceKind::script ? "script " : "style ") << source.value;
}

}  // namespace corvan::manifest
