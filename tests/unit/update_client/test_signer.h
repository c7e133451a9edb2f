// Makes minisign keys and signatures for tests straight from libsodium, independent of the code under
// test, with every part exposed so a test can tamper with exactly one of them.
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvan::update_client::testing {

inline std::string base64(std::span<const std::uint8_t> bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();
  return text;
}

inline std::string base64(std::string_view text) {
  return base64(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The parts of a signature file; file_text() joins them the way minisign writes them.
struct SignatureParts {
  std::string algorithm = "ED";
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
  std::string line_end = "\n";

  std::string signature_line() const {
    std::vector<std::uint8_t> raw(algorithm.begin(), algorithm.end());
    raw.insert(raw.end(), key_id.begin(), key_id.end());
    raw.insert(raw.end(), signature.begin(), signature.end());
    return base64(raw);
  }
  std::string file_text() const {
    return "untrusted comment: test signature" + line_end + signature_line() + line_end +
           "trusted comment: " + trusted_comment + line_end + base64(global_signature) + line_end;
  }
  std::string file_base64() const { return base64(file_text()); }
};

class TestKey {
 public:
  TestKey() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
  }

  const std::array<std::uint8_t, 8>& key_id() const { return key_id_; }
  void set_key_id(const std::array<std::uint8_t, 8>& id) { key_id_ = id; }

  std::string public_key_file() const {
    std::vector<std::uint8_t> raw = {'E', 'd'};
    raw.insert(raw.end(), key_id_.begin(), key_id_.end());
    raw.insert(raw.end(), public_key_.begin(), public_key_.end());
    return "untrusted comment: minisign public key test\n" + base64(raw) + "\n";
  }
  std::string public_key_base64() const { return base64(public_key_file()); }

  // A signature made the way minisign makes it: "ED" over the BLAKE2b-512 digest, "Ed" over the data.
  SignatureParts sign(std::span<const std::uint8_t> data, std::string trusted_comment,
                      bool prehashed = true) const {
    SignatureParts parts;
    parts.algorithm = prehashed ? "ED" : "Ed";
    parts.key_id = key_id_;
    parts.trusted_comment = std::move(trusted_comment);
    std::array<std::uint8_t, 64> digest{};
    if (prehashed) {
      crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
      crypto_sign_detached(parts.signature.data(), nullptr, digest.data(), digest.size(), secret_key_.data());
    } else {
      crypto_sign_detached(parts.signature.data(), nullptr, data.data(), data.size(), secret_key_.data());
    }
    resign_global(parts);
    return parts;
  }
  SignatureParts sign(std::string_view data, std::string trusted_comment, bool prehashed = true) const {
    return sign(bytes_of(data), std::move(trusted_comment), prehashed);
  }

  // Signs signature and trusted comment again, as a forger holding this key could after editing them.
  void resign_global(SignatureParts& parts) const {
    std::vector<std::uint8_t> message(parts.signature.begin(), parts.signature.end());
    message.insert(message.end(), parts.trusted_comment.begin(), parts.trusted_comment.end());
    crypto_sign_detached(parts.global_signature.data(), nullptr, message.data(), message.size(),
                         secret_key_.data());
  }

 private:
  std::array<std::uint8_t, 8> key_id_{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key_{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key_{};
};

}  // namespace corvan::update_client::testing
