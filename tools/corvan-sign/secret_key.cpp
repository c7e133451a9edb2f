/*
 * Reads, writes and holds minisign Ed25519 secret keys in the fixed 158-byte layout.
 * apply_key_stream is the single XOR step for both directions: encrypted_file_text uses it to
 * encrypt, and parse_secret_key_file uses it to decrypt. checksum_of supplies the BLAKE2b value
 * that both writers store and the parser checks. Every byte buffer holding key material is wiped
 * on each return path by WipeOnExit or sodium_memzero. SecretKey wipes its secret on destruction
 * and wipes the moved-from secret on move.
 */
#include "corvan-sign/secret_key.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

#include "support/try.h"
#include "update_client/base64.h"
#include "update_client/sodium_init.h"

namespace corvan::sign {
namespace {

// The layout adds up to 158 bytes, giving offsets salt 6, opslimit 38, memlimit 46, key id 54,
// secret 62 and checksum 126.
constexpr std::size_t kSecretKeyBytes = 2 + 2 + 2 + 32 + 8 + 8 + 8 + 64 + 32;
constexpr std::size_t kSaltOffset = 6;
constexpr std::size_t kSaltBytes = 32;
constexpr std::size_t kOpsLimitOffset = kSaltOffset + kSaltBytes;
constexpr std::size_t kMemLimitOffset = kOpsLimitOffset + 8;
constexpr std::size_t kKeyIdOffset = kMemLimitOffset + 8;
constexpr std::size_t kSecretOffset = kKeyIdOffset + 8;
constexpr std::size_t kChecksumOffset = kSecretOffset + 64;
// Key id, secret key and checksum: the part a password encrypts.
constexpr std::size_t kEncryptedBytes = kSecretKeyBytes - kKeyIdOffset;
// 158 - 54 = 104 = 8 key id + 64 secret + 32 checksum; the assert fails if any offset drifts.
static_assert(kEncryptedBytes == 104);

using Checksum = std::array<std::uint8_t, 32>;

// This is unkeyed BLAKE2b with a 32-byte output over "Ed", the key id and the full 64-byte secret.
// The state has absorbed the secret, so it is zeroed afterwards.
Checksum checksum_of(const update_client::KeyId& key_id, std::span<const std::uint8_t, 64> secret) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, 32);
  const std::uint8_t algorithm[2] = {'E', 'd'};
  crypto_generichash_update(&state, algorithm, sizeof algorithm);
  crypto_generichash_update(&state, key_id.data(), key_id.size());
  crypto_generichash_update(&state, secret.data(), secret.size());
  Checksum checksum{};
  crypto_generichash_final(&state, checksum.data(), checksum.size());
  sodium_memzero(&state, sizeof state);
  return checksum;
}

// Wipes a buffer that held secret bytes when it goes out of scope.
struct WipeOnExit {
  // This is a reference, so the vector must be declared before the guard; it then outlives the
  // guard, which wipes the vector before it is freed.
  std::vector<std::uint8_t>& bytes;
  ~WipeOnExit() { sodium_memzero(bytes.data(), bytes.size()); }
};

std::uint64_t load_little_endian(const std::uint8_t* bytes) {
  std::uint64_t value = 0;
  // The loop reads from byte 7 down, so byte 0 is the least significant. For example, bytes
  // {0,0,0,2,0,0,0,0} load as 2 << 24 = 33554432.
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

void store_little_endian(std::uint64_t value, std::uint8_t* bytes) {
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// XORs the encrypted part of `bytes` with the scrypt stream of the password and the file's salt and
// limits: the same step encrypts and decrypts.
Result<void> apply_key_stream(std::vector<std::uint8_t>& bytes, std::string_view password) {
  const std::uint64_t opslimit = load_little_endian(bytes.data() + kOpsLimitOffset);
  const std::uint64_t memlimit = load_little_endian(bytes.data() + kMemLimitOffset);
  // Both limits are capped before scrypt runs, so a file cannot demand more time or memory than
  // minisign -G uses. The cap also keeps memlimit within 1 GiB, so the size_t cast below cannot
  // truncate it.
  if (opslimit > kKeyOpsLimitMax || memlimit > kKeyMemLimitMax) {
    return fail("the secret key asks for a password derivation costlier than minisign's (opslimit " +
                std::to_string(opslimit) + ", memlimit " + std::to_string(memlimit) + "); refused");
  }
  std::array<std::uint8_t, kEncryptedBytes> stream{};
  if (crypto_pwhash_scryptsalsa208sha256(stream.data(), stream.size(), password.data(), password.size(),
                                         bytes.data() + kSaltOffset, opslimit,
                                         static_cast<std::size_t>(memlimit)) != 0) {
    return fail("the key's password could not be derived with scrypt (opslimit " + std::to_string(opslimit) +
                ", memlimit " + std::to_string(memlimit) + "): not enough memory, or limits too low");
  }
  // The XOR starts at the key id, so the key id, secret and checksum are all covered. Applying the
  // same stream twice restores the original bytes.
  for (std::size_t i = 0; i < kEncryptedBytes; ++i) bytes[kKeyIdOffset + i] ^= stream[i];
  sodium_memzero(stream.data(), stream.size());
  return {};
}

}  // namespace

// The arrays are copied and then only the source's secret is wiped; its key id stays as it was.
SecretKey::SecretKey(SecretKey&& other) noexcept : key_id_(other.key_id_), secret_(other.secret_) {
  sodium_memzero(other.secret_.data(), other.secret_.size());
}

SecretKey& SecretKey::operator=(SecretKey&& other) noexcept {
  if (this != &other) {
    key_id_ = other.key_id_;
    secret_ = other.secret_;
    sodium_memzero(other.secret_.data(), other.secret_.size());
  }
  return *this;
}

SecretKey::~SecretKey() {
  sodium_memzero(secret_.data(), secret_.size());
}

// libsodium must be initialised before randombytes_buf. The public half is not kept separately
// because it is the second half of secret_.
Result<SecretKey> SecretKey::generate() {
  if (!update_client::ensure_sodium()) return fail("libsodium could not be initialised");
  SecretKey key;
  std::array<std::uint8_t, 32> public_key{};
  crypto_sign_keypair(public_key.data(), key.secret_.data());
  randombytes_buf(key.key_id_.data(), key.key_id_.size());
  return key;
}

// The public key is taken from the secret's stored public half, with no new derivation from the
// seed.
update_client::MinisignPublicKey SecretKey::public_key() const {
  update_client::MinisignPublicKey key;
  key.key_id = key_id_;
  crypto_sign_ed25519_sk_to_pk(key.key.data(), secret_.data());
  return key;
}

update_client::Ed25519Signature SecretKey::sign(std::span<const std::uint8_t> message) const {
  update_client::Ed25519Signature signature{};
  // The nullptr means the signature length is not reported; a detached Ed25519 signature is always
  // 64 bytes.
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret_.data());
  return signature;
}

std::string SecretKey::file_text() const {
  std::vector<std::uint8_t> bytes(kSecretKeyBytes, 0);
  WipeOnExit wipe{bytes};
  bytes[0] = 'E';
  bytes[1] = 'd';
  bytes[4] = 'B';  // KDF bytes 2 and 3 stay zero: the key is not encrypted
  bytes[5] = '2';
  std::copy(key_id_.begin(), key_id_.end(), bytes.begin() + kKeyIdOffset);
  std::copy(secret_.begin(), secret_.end(), bytes.begin() + kSecretOffset);
  // The checksum is over the plain key id and secret; in this layout it is stored unencrypted.
  const Checksum checksum = checksum_of(key_id_, secret_);
  std::copy(checksum.begin(), checksum.end(), bytes.begin() + kChecksumOffset);
  return "untrusted comment: corvan-sign unencrypted secret key " + update_client::format_key_id(key_id_) +
         "\n" + update_client::encode_base64(bytes) + "\n";
}

Result<std::string> SecretKey::encrypted_file_text(std::string_view password, std::uint64_t opslimit,
                                                   std::uint64_t memlimit) const {
  if (!update_client::ensure_sodium()) return fail("libsodium could not be initialised");
  std::vector<std::uint8_t> bytes(kSecretKeyBytes, 0);
  WipeOnExit wipe{bytes};
  bytes[0] = 'E';
  bytes[1] = 'd';
  bytes[2] = 'S';
  bytes[3] = 'c';
  bytes[4] = 'B';
  bytes[5] = '2';
  // Each call draws a new random salt, so the same key and password give a different file every
  // time.
  randombytes_buf(bytes.data() + kSaltOffset, kSaltBytes);
  store_little_endian(opslimit, bytes.data() + kOpsLimitOffset);
  store_little_endian(memlimit, bytes.data() + kMemLimitOffset);
  std::copy(key_id_.begin(), key_id_.end(), bytes.begin() + kKeyIdOffset);
  std::copy(secret_.begin(), secret_.end(), bytes.begin() + kSecretOffset);
  const Checksum checksum = checksum_of(key_id_, secret_);
  std::copy(checksum.begin(), checksum.end(), bytes.begin() + kChecksumOffset);
  // Encryption runs after the checksum is written, so the checksum is encrypted too. A wrong
  // password on parse therefore decrypts to a mismatching checksum.
  TRY(apply_key_stream(bytes, password));
  return "untrusted comment: corvan-sign encrypted secret key " + update_client::format_key_id(key_id_) +
         "\n" + update_client::encode_base64(bytes) + "\n";
}

Result<SecretKey> parse_secret_key_file(std::string_view file_text, const PasswordSource& password) {
  if (!update_client::ensure_sodium()) return fail("libsodium could not be initialised");
  const auto lines = update_client::split_lines(file_text);
  if (lines.size() < 2) return fail("the secret key file must have two lines");
  // The size is checked again because the decoder may return fewer bytes than the expected count.
  auto decoded = update_client::decode_base64(lines[1], kSecretKeyBytes);
  if (!decoded || decoded->size() != kSecretKeyBytes)
    return fail("the secret key line is not a minisign secret key");
  std::vector<std::uint8_t>& bytes = *decoded;
  // After decryption this buffer holds the plain secret, so it is wiped on every exit, errors
  // included.
  WipeOnExit wipe{bytes};

  if (bytes[0] != 'E' || bytes[1] != 'd') return fail("the secret key is not an Ed25519 minisign key");
  const bool encrypted = bytes[2] == 'S' && bytes[3] == 'c';
  // The KDF bytes must be either "Sc" or both zero; any other pair is rejected before any password
  // is asked for.
  if (!encrypted && (bytes[2] != 0 || bytes[3] != 0))
    return fail("the secret key names an unknown password derivation (only minisign's scrypt is known)");
  if (bytes[4] != 'B' || bytes[5] != '2') return fail("the secret key names an unknown checksum algorithm");
  if (encrypted) {
    if (!password) return fail("the secret key is encrypted with a password, and no password was given");
    // The password source is called only for encrypted keys, and at most once.
    auto given = TRY(password());
    TRY(apply_key_stream(bytes, given.text()));
  }

  // The key is filled in before it is verified; on any failure below, its destructor wipes the
  // copied secret.
  SecretKey key;
  std::copy_n(bytes.begin() + kKeyIdOffset, key.key_id_.size(), key.key_id_.begin());
  std::copy_n(bytes.begin() + kSecretOffset, key.secret_.size(), key.secret_.begin());

  // minisign -W leaves the checksum of an unencrypted key all zero; any other value must match. An
  // encrypted key always carries it: a wrong password shows as a mismatch.
  const Checksum stored = [&] {
    Checksum value{};
    std::copy_n(bytes.begin() + kChecksumOffset, value.size(), value.begin());
    return value;
  }();
  const bool checksum_absent =
      !encrypted && std::all_of(stored.begin(), stored.end(), [](std::uint8_t b) { return b == 0; });
  if (!checksum_absent && stored != checksum_of(key.key_id_, key.secret_)) {
    if (encrypted) return fail("wrong password for the encrypted secret key (or the key file is damaged)");
    return fail("the secret key's checksum does not match; the file is damaged");
  }
  // The second half of a libsodium secret key is the public key; it must belong to the seed.
  std::array<std::uint8_t, 32> derived_public{};
  std::array<std::uint8_t, 64> derived_secret{};
  // The seed (the first 32 bytes) is re-expanded into seed | public key, and all 64 bytes are
  // compared with sodium_memcmp. A stored public half that does not belong to the seed fails here
  // even when the checksum matched.
  crypto_sign_seed_keypair(derived_public.data(), derived_secret.data(), key.secret_.data());
  const bool consistent =
      sodium_memcmp(derived_secret.data(), key.secret_.data(), derived_secret.size()) == 0;
  // The derived copy is wiped before the result is acted on, whichever way the comparison went.
  sodium_memzero(derived_secret.data(), derived_secret.size());
  if (!consistent) return fail("the secret key is damaged: its public half does not match its seed");
  return key;
}

}  // namespace corvan::sign
