/*
 * Computes the unkeyed BLAKE2b-512 digest of a release file, builds the tab-separated trusted
 * comment that ties a file name and a semantic version to a signature, and makes a prehashed
 * minisign signature from them. Callers run digest_of_file and trusted_comment_for first, because
 * sign_digest takes both results as given and checks neither. sign_digest signs the digest, then
 * signs again over that signature followed by the comment.
 */
#include "corvan-sign/file_signing.h"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "support/semantic_version.h"
#include "support/text.h"
#include "update_client/sodium_init.h"
#include "update_client/version_binding.h"

namespace corvan::sign {
namespace {

// One mebibyte per read keeps memory use fixed whatever the file's size.
constexpr std::size_t kReadBlockBytes = 1024 * 1024;
// minisign reads trusted comments of up to 8 KiB; stay well inside that.
constexpr std::size_t kMaxTrustedCommentBytes = 4096;

// Lets unique_ptr close the stream on every return path, including the read-error one.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

bool has_line_break(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

Result<Blake2bDigest> digest_of_file(const std::filesystem::path& file) {
  if (!update_client::ensure_sodium()) return fail("libsodium could not be initialised");
  std::unique_ptr<std::FILE, FileCloser> stream(std::fopen(file.c_str(), "rb"));
  if (!stream) return fail("cannot open " + file.string() + ": " + std::strerror(errno));
  crypto_generichash_state state;
  // No key, and the largest output of 64 bytes, which is exactly the size of Blake2bDigest.
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<std::uint8_t> block(kReadBlockBytes);
  while (true) {
    const std::size_t read = std::fread(block.data(), 1, block.size(), stream.get());
    crypto_generichash_update(&state, block.data(), read);
    // A short read means end of file or an error, and ferror below tells them apart; an empty file
    // hashes as zero bytes rather than failing.
    if (read < block.size()) break;
  }
  if (std::ferror(stream.get())) return fail("cannot read " + file.string() + ": " + std::strerror(errno));
  Blake2bDigest digest{};
  crypto_generichash_final(&state, digest.data(), digest.size());
  return digest;
}

Result<std::string> trusted_comment_for(std::string_view file_name, std::string_view version,
                                        std::string_view extra, std::int64_t timestamp) {
  if (!parse_tagged_version(version)) {
    return fail("the version " + std::string(version) + " is not a semantic version (like 1.2.0)");
  }
  if (file_name.find('\t') != std::string_view::npos || has_line_break(file_name) ||
      !text::is_valid_utf8(file_name)) {
    return fail("the file name must be UTF-8 without tabs or line breaks to go into the trusted comment");
  }
  if (has_line_break(extra) || !text::is_valid_utf8(extra)) {
    return fail("the extra trusted comment must be UTF-8 on one line");
  }
  // Refusing a version field in `extra` leaves the comment with one version field only: the one
  // built from `version`.
  if (update_client::signed_version_of(extra)) {
    return fail("the extra trusted comment must not have a field beginning with \"version:\"");
  }
  // For example, timestamp 5, file a.exe and version 1.2.0 give
  // "timestamp:5\tfile:a.exe\tversion:1.2.0".
  std::string comment = "timestamp:" + std::to_string(timestamp) + "\tfile:" + std::string(file_name) +
                        "\tversion:" + std::string(version);
  if (!extra.empty()) comment += "\t" + std::string(extra);
  // The length is checked on the assembled text, since the timestamp, name, version and extra
  // together decide it.
  if (comment.size() > kMaxTrustedCommentBytes) {
    return fail("the trusted comment is longer than " + std::to_string(kMaxTrustedCommentBytes) + " bytes");
  }
  return comment;
}

update_client::MinisignSignature sign_digest(const SecretKey& key, const Blake2bDigest& digest,
                                             std::string trusted_comment) {
  update_client::MinisignSignature signature;
  signature.algorithm = update_client::SignatureAlgorithm::prehashed;
  signature.key_id = key.key_id();
  signature.signature = key.sign(digest);
  signature.trusted_comment = std::move(trusted_comment);
  // The global message is the raw signature bytes followed directly by the comment bytes, with no
  // separator.
  std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  signature.global_signature = key.sign(global_message);
  return signature;
}

}  // namespace corvan::sign
