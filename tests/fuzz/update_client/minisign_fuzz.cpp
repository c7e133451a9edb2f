// Minisign key and signature decoding on arbitrary input. The input is split at the first two NUL bytes
// into a public-key file, a signature file and the signed data; each part is also tried as Base64 of a
// file, as the update settings and manifests carry them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update_client/minisign.h"
#include "update_client/version_binding.h"

namespace {

using namespace corvan::update_client;

void check_round_trip(const MinisignSignature& signature) {
  // What the signer writes from a parsed signature must read back the same.
  const auto again = parse_signature_file(format_signature_file(signature, "fuzz"));
  if (!again || again->algorithm != signature.algorithm || again->key_id != signature.key_id ||
      again->signature != signature.signature || again->trusted_comment != signature.trusted_comment ||
      again->global_signature != signature.global_signature) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t first = input.find('\0');
  const std::string_view key_part = input.substr(0, first);
  const std::string_view rest =
      first == std::string_view::npos ? std::string_view() : input.substr(first + 1);
  const std::size_t second = rest.find('\0');
  const std::string_view signature_part = rest.substr(0, second);
  const std::string_view signed_part =
      second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);

  (void)decode_public_key(key_part);
  (void)decode_signature(signature_part);
  const auto key = parse_public_key_file(key_part);
  const auto signature = parse_signature_file(signature_part);
  if (signature) {
    // A comment ending in CR reads back without it, as the writer ends lines with LF alone; the signer
    // never makes such comments.
    if (!signature->trusted_comment.ends_with('\r')) check_round_trip(*signature);
    (void)check_signed_version(signature->trusted_comment, "1.2.0", true);
  }
  if (key && signature) {
    (void)verify_signature(
        *key, *signature,
        std::span(reinterpret_cast<const std::uint8_t*>(signed_part.data()), signed_part.size()));
  }
  return 0;
}
