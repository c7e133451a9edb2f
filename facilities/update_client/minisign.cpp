#include "update_client/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

#include "support/text.h"
#include "update_client/base64.h"
#include "update_client/sodium_init.h"

namespace corvan::update_client {
namespace {

constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";

// The bytes behind the Base64 line of a public-key file and of a signature file, named as minisign
// itself names them: the algorithm's two letters, the key id ("key number"), then the key or the
// signature. Byte arrays only, so there is no padding and the struct is the wire layout.
struct PubkeyStruct {
  std::array<std::uint8_t, 2> sig_alg;
  KeyId keynum_pk;
  Ed25519PublicKey pk;
};
struct SigStruct {
  std::array<std::uint8_t, 2> sig_alg;
  KeyId keynum;
  Ed25519Signature sig;
};
static_assert(sizeof(PubkeyStruct) == 2 + 8 + 32 && std::is_trivially_copyable_v<PubkeyStruct>);
static_assert(sizeof(SigStruct) == 2 + 8 + 64 && std::is_trivially_copyable_v<SigStruct>);

constexpr std::array<std::uint8_t, 2> kPureAlgorithm = {'E', 'd'};
constexpr std::array<std::uint8_t, 2> kPrehashedAlgorithm = {'E', 'D'};
// A signature file is a few hundred bytes; the trusted comment is short. This bound keeps hostile input
// from costing more than a bounded decode.
constexpr std::size_t kMaxSignatureFileBytes = 64 * 1024;
constexpr std::size_t kMaxPublicKeyFileBytes = 4 * 1024;

// Lines after the last one a format uses may only be empty (say, an extra blank line at the end).
bool only_empty_lines_after(const std::vector<std::string_view>& lines, std::size_t used) {
  return std::all_of(lines.begin() + static_cast<std::ptrdiff_t>(std::min(used, lines.size())), lines.end(),
                     [](std::string_view line) { return line.empty(); });
}

// A Base64 line that decodes to exactly one `Layout`.
template <class Layout>
std::optional<Layout> decode_exactly(std::string_view line) {
  const auto bytes = decode_base64(line, sizeof(Layout));
  if (!bytes || bytes->size() != sizeof(Layout)) return std::nullopt;
  Layout out;
  std::memcpy(&out, bytes->data(), sizeof(Layout));
  return out;
}

template <class Layout>
std::string encode_layout(const Layout& layout) {
  std::array<std::uint8_t, sizeof(Layout)> bytes{};
  std::memcpy(bytes.data(), &layout, sizeof(Layout));
  return encode_base64(bytes);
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
  // A key file names "Ed"; "ED" is read as well.
  const auto layout = decode_exactly<PubkeyStruct>(lines[1]);
  if (!layout || (layout->sig_alg != kPureAlgorithm && layout->sig_alg != kPrehashedAlgorithm)) {
    return fail(std::string(kInvalidEncoding));
  }
  return MinisignPublicKey{.key_id = layout->keynum_pk, .key = layout->pk};
}

Result<MinisignSignature> parse_signature_file(std::string_view file_text) {
  if (file_text.size() > kMaxSignatureFileBytes || !text::is_valid_utf8(file_text)) {
    return fail(std::string(kInvalidEncoding));
  }
  const auto lines = split_lines(file_text);
  if (lines.size() < 4 || !only_empty_lines_after(lines, 4)) return fail(std::string(kInvalidEncoding));

  const auto layout = decode_exactly<SigStruct>(lines[1]);
  if (!layout) return fail(std::string(kInvalidEncoding));
  MinisignSignature signature;
  if (layout->sig_alg == kPureAlgorithm) {
    signature.algorithm = SignatureAlgorithm::pure;
  } else if (layout->sig_alg == kPrehashedAlgorithm) {
    signature.algorithm = SignatureAlgorithm::prehashed;
  } else {
    return fail(std::string(kUnsupportedAlgorithm));
  }
  signature.key_id = layout->keynum;
  signature.signature = layout->sig;

  if (!lines[2].starts_with(kTrustedCommentPrefix)) return fail(std::string(kInvalidEncoding));
  signature.trusted_comment = std::string(lines[2].substr(kTrustedCommentPrefix.size()));

  const auto global = decode_exactly<Ed25519Signature>(lines[3]);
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
  const PubkeyStruct layout{.sig_alg = kPureAlgorithm, .keynum_pk = key.key_id, .pk = key.key};
  return "untrusted comment: minisign public key " + format_key_id(key.key_id) + "\n" +
         encode_layout(layout) + "\n";
}

std::string format_signature_file(const MinisignSignature& signature, std::string_view untrusted_comment) {
  const SigStruct layout{
      .sig_alg = signature.algorithm == SignatureAlgorithm::prehashed ? kPrehashedAlgorithm : kPureAlgorithm,
      .keynum = signature.key_id,
      .sig = signature.signature};
  std::string text = "untrusted comment: ";
  text += untrusted_comment;
  text += '\n';
  text += encode_layout(layout);
  text += '\n';
  text += kTrustedCommentPrefix;
  text += signature.trusted_comment;
  text += '\n';
  text += encode_base64(signature.global_signature);
  text += '\n';
  return text;
}

}  // namespace corvan::update_client
