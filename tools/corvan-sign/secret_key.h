// minisign secret keys:
//   "Ed" | KDF | "B2" | salt (32) | opslimit (8, little-endian) | memlimit (8, little-endian) |
//   key id (8) | Ed25519 secret key (64) | checksum (32) = BLAKE2b-256("Ed" | key id | secret key)
// KDF "\0\0" leaves the last 104 bytes in the clear (corvan-sign keygen, minisign -G -W); KDF "Sc"
// (minisign -G with a password) XORs them with as many bytes of scrypt (libsodium's
// crypto_pwhash_scryptsalsa208sha256) of the password, the salt and the two limits.
// Base64 of those 158 bytes is the second line of the file; the first is an untrusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "corvan-sign/password.h"
#include "support/error.h"
#include "update_client/minisign.h"

namespace corvan::sign {

// Holds the secret in memory that is wiped when the key goes away.
class SecretKey {
 public:
  SecretKey() = default;
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;
  SecretKey(SecretKey&& other) noexcept;
  SecretKey& operator=(SecretKey&& other) noexcept;
  ~SecretKey();

  // A fresh key pair with a random key id.
  static Result<SecretKey> generate();

  const update_client::KeyId& key_id() const { return key_id_; }
  update_client::MinisignPublicKey public_key() const;

  // Ed25519 signature of `message`.
  update_client::Ed25519Signature sign(std::span<const std::uint8_t> message) const;

  // The file text in the unencrypted layout.
  std::string file_text() const;

  // The file text encrypted with `password`, at the given scrypt cost (minisign -G uses the
  // "sensitive" limits, kKeyOpsLimitMax and kKeyMemLimitMax).
  Result<std::string> encrypted_file_text(std::string_view password, std::uint64_t opslimit,
                                          std::uint64_t memlimit) const;

 private:
  friend Result<SecretKey> parse_secret_key_file(std::string_view file_text, const PasswordSource& password);

  update_client::KeyId key_id_{};
  std::array<std::uint8_t, 64> secret_{};  // libsodium layout: seed (32) | public key (32)
};

// The highest scrypt cost a key file may ask for: what minisign -G writes. A file asking for more is
// refused instead of spending more memory and time on it.
inline constexpr std::uint64_t kKeyOpsLimitMax = 33554432;
inline constexpr std::uint64_t kKeyMemLimitMax = 1073741824;

// Reads a secret-key file: unencrypted (corvan-sign keygen, minisign -G -W), or encrypted by minisign -G,
// for which `password` is asked once. A wrong password is told apart from a damaged file only as far
// as the checksum allows: both fail the checksum.
Result<SecretKey> parse_secret_key_file(std::string_view file_text, const PasswordSource& password = {});

}  // namespace corvan::sign
