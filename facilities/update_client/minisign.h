// The minisign file formats: public-key and signature files, their decoding and the signature check.
//
// A public-key file has two lines: an untrusted comment and the Base64 of "E", "d" or "D", the 8-byte key
// id and the 32-byte Ed25519 key. A signature file has four lines: an untrusted comment, the Base64 of
// the algorithm ("Ed": over the bytes themselves, "ED": over their BLAKE2b-512 digest), the key id and the
// 64-byte signature, the line "trusted comment: " + comment, and the Base64 of the 64-byte global
// signature over signature and trusted comment. Lines end in LF, optionally preceded by CR.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace corvan::update_client {

using KeyId = std::array<std::uint8_t, 8>;
using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

struct MinisignPublicKey {
  KeyId key_id{};
  Ed25519PublicKey key{};
};

enum class SignatureAlgorithm : std::uint8_t {
  pure,       // "Ed": the signature covers the data itself
  prehashed,  // "ED": the signature covers the BLAKE2b-512 digest of the data
};

struct MinisignSignature {
  SignatureAlgorithm algorithm = SignatureAlgorithm::prehashed;
  KeyId key_id{};
  Ed25519Signature signature{};
  std::string trusted_comment;  // without the "trusted comment: " prefix
  Ed25519Signature global_signature{};
};

// Error descriptions shared with the update client's callers.
inline constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
inline constexpr std::string_view kUnsupportedAlgorithm =
    "This signature algorithm is not supported by this implementation";
inline constexpr std::string_view kDifferentKey =
    "The signature was created with a different key than the one provided";
inline constexpr std::string_view kVerificationFailed = "The signature verification failed";
inline constexpr std::string_view kSignatureNotBase64 =
    "The signature could not be decoded as Base64; it must be the Base64-encoded content of a minisign "
    "signature file (.minisig)";
inline constexpr std::string_view kPublicKeyNotBase64 =
    "The public key could not be decoded as Base64; it must be the Base64-encoded content of a minisign "
    "public key file";

// The text of a public-key file / signature file.
Result<MinisignPublicKey> parse_public_key_file(std::string_view file_text);
Result<MinisignSignature> parse_signature_file(std::string_view file_text);

// The same from the Base64 of the whole file, as the update settings and manifests carry them.
Result<MinisignPublicKey> decode_public_key(std::string_view file_base64);
Result<MinisignSignature> decode_signature(std::string_view file_base64);

// Key-id match, then the signature over `data` (or its digest) and the global signature over signature
// and trusted comment.
Result<void> verify_signature(const MinisignPublicKey& key, const MinisignSignature& signature,
                              std::span<const std::uint8_t> data);

// The same, given the BLAKE2b-512 digest of the data instead of the data; only "ED" signatures qualify.
Result<void> verify_prehashed_signature(const MinisignPublicKey& key, const MinisignSignature& signature,
                                        std::span<const std::uint8_t, 64> digest);

// Text forms, as written by the signer.
std::string format_key_id(const KeyId& key_id);  // little-endian value in 16 upper-case hex digits
std::string format_public_key_file(const MinisignPublicKey& key);
std::string format_signature_file(const MinisignSignature& signature, std::string_view untrusted_comment);

// Splits file text into lines at LF, dropping one CR before each LF. A final line without LF counts; an
// empty tail after the last LF does not.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace corvan::update_client
