#include "minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "base64.h"
#include "sodium_init.h"
#include "support/text.h"

namespace corvan::update_client {
namespace {

constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";
constexpr std::size_t kPublicKeyBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;
// A signature file is a few hundred bytes; the trusted comment is short. This bound keeps hostile input
// from costing more than a bounded decode.
constexpr std::size_t kMaxSignatureFileBytes = 64 * 1024;
constexpr std::size_t kMaxPublicKeyFileBytes = 4 * 1024;

// Lines after the last one a format uses may only be empty (say, an extra blank line at the end).
bool only_empty_lines_after(const std::vector<std::string_view>& lines, std::size_t used) {
  return std::all_of(lines.begin() + static_cast<std::ptrdiff_t>(std::min(used, lines.size())), lines.end(),
                     [](std::string_view line) { return line.empty(); });
}

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> decode_exactly(std::string_view line) {
  auto bytes = decode_base64(line, N);
  if (!bytes || bytes->size() != N) return std::nullopt;
  std::array<std::uint8_t, N> out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

bool ed25519_verifies(const Ed25519Signature& signature, std::span<const std::uint8_t> message,
                      const Ed25519PublicKey& key) {
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()) == 0;
}

Result<void> verify_global_signature(const MinisignPublicKey& key, const MinisignSignature& signature) {
  std::vector<std::uint8_t> message(signature.signature.begin(), signature.signature.end());
  message.insert(message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (!ed25519_verifies(signature.global_signature, message, key.key)) {
    return fail(std::string(kVerificationFailed));
  }
  return {};
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    if (newline != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  return lines;
}

Result<MinisignPublicKey> parse_public_key_file(std::string_view file_text) {
  if (file_text.size() > kMaxPublicKeyFileBytes || !text::is_valid_utf8(file_text)) {
    return fail(std::string(kInvalidEncoding));
  }
  const auto lines = split_lines(file_text);
  if (lines.size() < 2 || !only_empty_lines_after(lines, 2)) return fail(std::string(kInvalidEncoding));
  const auto bytes = decode_exactly<kPublicKeyBytes>(lines[1]);
  if (!bytes || (*bytes)[0] != 'E' || ((*bytes)[1] != 'd' && (*bytes)[1] != 'D')) {
    return fail(std::string(kInvalidEncoding));
  }
  MinisignPublicKey key;
  std::copy_n(bytes->begin() + 2, key.key_id.size(), key.key_id.begin());
  std::copy_n(bytes->begin() + 10, key.key.size(), key.key.begin());
  return key;
}

Result<MinisignSignature> parse_signature_file(std::string_view file_text) {
  if (file_text.size() > kMaxSignatureFileBytes || !text::is_valid_utf8(file_text)) {
    return fail(std::string(kInvalidEncoding));
  }
  const auto lines = split_lines(file_text);
  if (lines.size() < 4 || !only_empty_lines_after(lines, 4)) return fail(std::string(kInvalidEncoding));

  const auto signature_bytes = decode_exactly<kSignatureBytes>(lines[1]);
  if (!signature_bytes) return fail(std::string(kInvalidEncoding));
  MinisignSignature signature;
  const char first = static_cast<char>((*signature_bytes)[0]);
  const char second = static_cast<char>((*signature_bytes)[1]);
  if (first == 'E' && second == 'd') {
    signature.algorithm = SignatureAlgorithm::pure;
  } else if (first == 'E' && second == 'D') {
    signature.algorithm = SignatureAlgorithm::prehashed;
  } else {
    return fail(std::string(kUnsupportedAlgorithm));
  }
  std::copy_n(signature_bytes->begin() + 2, signature.key_id.size(), signature.key_id.begin());
  std::copy_n(signature_bytes->begin() + 10, signature.signature.size(), signature.signature.begin());

  if (!lines[2].starts_with(kTrustedCommentPrefix)) return fail(std::string(kInvalidEncoding));
  signature.trusted_comment = std::string(lines[2].substr(kTrustedCommentPrefix.size()));

  const auto global = decode_exactly<64>(lines[3]);
  if (!global) return fail(std::string(kInvalidEncoding));
  signature.global_signature = *global;
  return signature;
}

Result<MinisignPublicKey> decode_public_key(std::string_view file_base64) {
  const auto text = decode_base64(file_base64, kMaxPublicKeyFileBytes);
  if (!text) return fail(std::string(kPublicKeyNotBase64));
  return parse_public_key_file(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
}

Result<MinisignSignature> decode_signature(std::string_view file_base64) {
  const auto text = decode_base64(file_base64, kMaxSignatureFileBytes);
  if (!text) return fail(std::string(kSignatureNotBase64));
  return parse_signature_file(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
}

Result<void> verify_signature(const MinisignPublicKey& key, const MinisignSignature& signature,
                              std::span<const std::uint8_t> data) {
  if (signature.key_id != key.key_id) return fail(std::string(kDifferentKey));
  if (signature.algorithm == SignatureAlgorithm::prehashed) {
    if (!ensure_sodium()) return fail(std::string(kVerificationFailed));
    std::array<std::uint8_t, 64> digest{};
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    return verify_prehashed_signature(key, signature, digest);
  }
  if (!ensure_sodium() || !ed25519_verifies(signature.signature, data, key.key)) {
    return fail(std::string(kVerificationFailed));
  }
  return verify_global_signature(key, signature);
}

Result<void> verify_prehashed_signature(const MinisignPublicKey& key, const MinisignSignature& signature,
                                        std::span<const std::uint8_t, 64> digest) {
  if (signature.key_id != key.key_id) return fail(std::string(kDifferentKey));
  if (signature.algorithm != SignatureAlgorithm::prehashed) return fail(std::string(kVerificationFailed));
  if (!ensure_sodium() || !ed25519_verifies(signature.signature, digest, key.key)) {
    return fail(std::string(kVerificationFailed));
  }
  return verify_global_signature(key, signature);
}

std::string format_key_id(const KeyId& key_id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  // minisign shows the id as a little-endian 64-bit number, most significant byte first.
  for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) {
    text.push_back(kHex[*it >> 4]);
    text.push_back(kHex[*it & 0x0F]);
  }
  return text;
}

std::string format_public_key_file(const MinisignPublicKey& key) {
  std::vector<std::uint8_t> bytes = {'E', 'd'};
  bytes.insert(bytes.end(), key.key_id.begin(), key.key_id.end());
  bytes.insert(bytes.end(), key.key.begin(), key.key.end());
  return "untrusted comment: minisign public key " + format_key_id(key.key_id) + "\n" + encode_base64(bytes) +
         "\n";
}

std::string format_signature_file(const MinisignSignature& signature, std::string_view untrusted_comment) {
  const char letter = signature.algorithm == SignatureAlgorithm::prehashed ? 'D' : 'd';
  std::vector<std::uint8_t> bytes = {'E', static_cast<std::uint8_t>(letter)};
  bytes.insert(bytes.end(), signature.key_id.begin(), signature.key_id.end());
  bytes.insert(bytes.end(), signature.signature.begin(), signature.signature.end());
  std::string text = "untrusted comment: ";
  text += untrusted_comment;
  text += '\n';
  text += encode_base64(bytes);
  text += '\n';
  text += kTrustedCommentPrefix;
  text += signature.trusted_comment;
  text += '\n';
  text += encode_base64(signature.global_signature);
  text += '\n';
  return text;
}

}  // namespace corvan::update_client
