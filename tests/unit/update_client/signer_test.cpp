#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "file_signing.h"
#include "release_manifest_writer.h"
#include "secret_key.h"
#include "temp_dir.h"
#include "test_signer.h"
#include "update_client/base64.h"
#include "update_client/minisign.h"
#include "update_client/package_verification.h"
#include "update_client/release_manifest.h"

namespace corvan::sign {
namespace {

using corvan::testing::TempDir;
using update_client::testing::base64;
using update_client::testing::bytes_of;

// The decoded second line of a secret-key file, to be edited and re-encoded by a test.
std::vector<std::uint8_t> key_bytes(const std::string& file_text) {
  return *update_client::decode_base64(update_client::split_lines(file_text)[1], 1024);
}
std::string key_file(const std::vector<std::uint8_t>& bytes) {
  return "untrusted comment: k\n" + base64(bytes) + "\n";
}

TEST(SecretKeyFile, RoundTrip) {
  auto key = SecretKey::generate();
  ASSERT_TRUE(key);
  const std::string text = key->file_text();
  const auto bytes = key_bytes(text);
  ASSERT_EQ(bytes.size(), 158u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), std::string("Ed\0\0B2", 6));
  auto read = parse_secret_key_file(text);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->key_id(), key->key_id());
  EXPECT_EQ(read->public_key().key, key->public_key().key);
  const auto signature = read->sign(bytes_of("message"));
  EXPECT_EQ(crypto_sign_verify_detached(signature.data(), bytes_of("message").data(), 7,
                                        key->public_key().key.data()),
            0);
}

TEST(SecretKeyFile, Faults) {
  auto key = SecretKey::generate();
  ASSERT_TRUE(key);
  const auto good = key_bytes(key->file_text());
  const struct {
    const char* name;
    void (*edit)(std::vector<std::uint8_t>&);
    std::string expected;  // "read" or the error
  } cases[] = {
      {"untouched", [](std::vector<std::uint8_t>&) {}, "read"},
      {"zero checksum, as minisign -W writes",
       [](std::vector<std::uint8_t>& b) { std::fill(b.begin() + 126, b.end(), 0); }, "read"},
      {"wrong checksum", [](std::vector<std::uint8_t>& b) { b[130] ^= 1; },
       "the secret key's checksum does not match; the file is damaged"},
      {"encrypted", [](std::vector<std::uint8_t>& b) { b[2] = 'S', b[3] = 'c'; },
       "the secret key is encrypted with a password; corvan-sign reads only unencrypted keys (made by "
       "corvan-sign "
       "keygen or minisign -G -W)"},
      {"other algorithm", [](std::vector<std::uint8_t>& b) { b[1] = 'D'; },
       "the secret key is not an Ed25519 minisign key"},
      {"other checksum algorithm", [](std::vector<std::uint8_t>& b) { b[5] = '3'; },
       "the secret key names an unknown checksum algorithm"},
      {"public half damaged, checksum dropped",
       [](std::vector<std::uint8_t>& b) {
         b[62 + 40] ^= 1;
         std::fill(b.begin() + 126, b.end(), 0);
       },
       "the secret key is damaged: its public half does not match its seed"},
      {"cut short", [](std::vector<std::uint8_t>& b) { b.resize(157); },
       "the secret key line is not a minisign secret key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = good;
    c.edit(bytes);
    const auto read = parse_secret_key_file(key_file(bytes));
    EXPECT_EQ(read ? "read" : read.error().message, c.expected);
  }
  EXPECT_EQ(parse_secret_key_file("one line only\n").error().message,
            "the secret key file must have two lines");
}

TEST(FileSigning, TrustedComment) {
  const struct {
    std::string_view file;
    std::string_view version;
    std::string extra;
    std::string expected;
  } cases[] = {
      {"corvan.exe", "1.2.0", "", "timestamp:1700000000\tfile:corvan.exe\tversion:1.2.0"},
      {"corvan.exe", "v1.2.0-rc.1", "channel:beta\tnote:x",
       "timestamp:1700000000\tfile:corvan.exe\tversion:v1.2.0-rc.1\tchannel:beta\tnote:x"},
      {"版本.exe", "1.2.0", "", "timestamp:1700000000\tfile:版本.exe\tversion:1.2.0"},
      {"a\tversion:9.9.9", "1.2.0", "",
       "the file name must be UTF-8 without tabs or line breaks to go into the trusted comment"},
      {"a\nb", "1.2.0", "",
       "the file name must be UTF-8 without tabs or line breaks to go into the trusted comment"},
      {"a\xFF", "1.2.0", "",
       "the file name must be UTF-8 without tabs or line breaks to go into the trusted comment"},
      {"a", "1.2", "", "the version 1.2 is not a semantic version (like 1.2.0)"},
      {"a", "1.2.0\t", "", "the version 1.2.0\t is not a semantic version (like 1.2.0)"},
      {"a", "1.2.0", "x\ny", "the extra trusted comment must be UTF-8 on one line"},
      {"a", "1.2.0", "channel:beta\tversion:1.3.0",
       "the extra trusted comment must not have a field beginning with \"version:\""},
      {"a", "1.2.0", std::string(5000, 'x'), "the trusted comment is longer than 4096 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::string(c.version));
    const auto comment = trusted_comment_for(c.file, c.version, c.extra, 1700000000);
    EXPECT_EQ(comment ? *comment : comment.error().message, c.expected);
  }
}

TEST(FileSigning, StreamedDigestEqualsDigestOfTheWhole) {
  TempDir dir;
  for (std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{1024 * 1024}, std::size_t{2621440 + 3}}) {
    SCOPED_TRACE(size);
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 31 + i / 977);
    dir.write("file", content);
    const auto digest = digest_of_file(dir / "file");
    ASSERT_TRUE(digest);
    Blake2bDigest expected{};
    crypto_generichash(expected.data(), expected.size(), bytes_of(content).data(), size, nullptr, 0);
    EXPECT_EQ(*digest, expected);
  }
  EXPECT_FALSE(digest_of_file(dir / "missing"));
}

TEST(FileSigning, SignatureVerifiesAsAPackageSignature) {
  auto key = SecretKey::generate();
  ASSERT_TRUE(key);
  TempDir dir;
  dir.write("corvan.exe", "MZ package");
  const auto digest = digest_of_file(dir / "corvan.exe");
  ASSERT_TRUE(digest);
  const auto signature = sign_digest(*key, *digest, "timestamp:1\tfile:corvan.exe\tversion:1.2.0");
  const std::string file_text = update_client::format_signature_file(signature, "test");
  const std::string pubkey = base64(update_client::format_public_key_file(key->public_key()));
  EXPECT_TRUE(
      update_client::verify_package(bytes_of("MZ package"), pubkey, base64(file_text), "1.2.0", true));
  EXPECT_FALSE(
      update_client::verify_package(bytes_of("MZ packagE"), pubkey, base64(file_text), "1.2.0", true));
}

TEST(ReleaseManifestWriter, WritesTheStaticForm) {
  update_client::testing::TestKey key;
  const std::string signature = key.sign("pkg", "timestamp:1\tversion:1.2.0").file_text();
  const auto json = static_manifest_json(
      {"1.2.0", "https://corvan.example/d/c.exe", signature, "- a", "2024-05-01T12:00:00Z"});
  ASSERT_TRUE(json) << json.error().message;
  EXPECT_TRUE(json->starts_with(
      "{\n  \"version\": \"1.2.0\",\n  \"notes\": \"- a\",\n  \"pub_date\": \"2024-05-01T12:00:00Z\",\n"))
      << *json;
  EXPECT_TRUE(json->ends_with("}\n"));
  const auto manifest = update_client::read_release_manifest(*json);
  ASSERT_TRUE(manifest) << manifest.error().message;
  ASSERT_TRUE(manifest->platforms);
  EXPECT_EQ(manifest->platforms->size(), 2u);
  for (const auto& [platform, entry] : *manifest->platforms) {
    EXPECT_TRUE(platform == "windows-x86_64-nsis" || platform == "windows-x86_64") << platform;
    EXPECT_EQ(entry.url, "https://corvan.example/d/c.exe");
    EXPECT_EQ(entry.signature, base64(signature));
  }
}

TEST(ReleaseManifestWriter, Faults) {
  update_client::testing::TestKey key;
  const std::string signature = key.sign("pkg", "timestamp:1\tversion:1.2.0").file_text();
  const struct {
    ReleaseDescription release;
    std::string expected_start;
  } cases[] = {
      {{"1.2", "https://c.example/c.exe", signature, {}, {}}, "invalid version 1.2: "},
      {{"1.2.0", "/c.exe", signature, {}, {}}, "invalid package URL /c.exe: "},
      {{"1.2.0", "https://c.example/c.exe", signature, {}, "2024-05-01"},
       "invalid publication date 2024-05-01: "},
      {{"1.2.0", "https://c.example/c.exe", "not a signature", {}, {}},
       "the signature file is not a minisign signature: "},
      {{"1.3.0", "https://c.example/c.exe", signature, {}, {}},
       "the signature does not belong to this version: "},
      {{"1.2.0", "https://c.example/c.exe", signature, std::string("\xFF"), {}},
       "the manifest cannot be written: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected_start);
    const auto json = static_manifest_json(c.release);
    ASSERT_FALSE(json);
    EXPECT_TRUE(json.error().message.starts_with(c.expected_start)) << json.error().message;
  }
}

}  // namespace
}  // namespace corvan::sign
