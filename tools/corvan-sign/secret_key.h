// minisign secret keys in their unencrypted layout, which both corvan-sign and `minisign -S` read
// without a password prompt:
//   "Ed" | KDF "\0\0" (none) | "B2" | salt (32) | opslimit (8) | memlimit (8) |
//   key id (8) | Ed25519 secret key (64) | checksum (32) = BLAKE2b-256("Ed" | key id | secret key)
// Base64 of those 158 bytes is the second line of the file; the first is an untrusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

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

 private:
  friend Result<SecretKey> parse_secret_key_file(std::string_view file_text);

  update_client::KeyId key_id_{};
  std::array<std::uint8_t, 64> secret_{};  // libsodium layout: seed (32) | public key (32)
};

// Reads an unencrypted secret-key file (made by corvan-sign or by `minisign -G -W`). Encrypted keys are
// refused: corvan-sign never asks for a password.
Result<SecretKey> parse_secret_key_file(std::string_view file_text);

}  // namespace corvan::sign
