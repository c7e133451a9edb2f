#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "corvan-sign/file_signing.h"
#include "corvan-sign/password.h"
#include "corvan-sign/release_manifest_writer.h"
#include "corvan-sign/secret_key.h"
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
      {"encrypted, but no password source", [](std::vector<std::uint8_t>& b) { b[2] = 'S', b[3] = 'c'; },
       "the secret key is encrypted with a password, and no password was given"},
      {"unknown password derivation", [](std::vector<std::uint8_t>& b) { b[2] = 'A', b[3] = '2'; },
       "the secret key names an unknown password derivation (only minisign's scrypt is known)"},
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

// libsodium's "interactive" scrypt cost: milliseconds, where minisign's own cost takes seconds.
constexpr std::uint64_t kCheapOpsLimit = 524288;
constexpr std::uint64_t kCheapMemLimit = 16777216;

PasswordSource given_password(std::string text, int* asked = nullptr) {
  return [text = std::move(text), asked]() -> Result<Password> {
    if (asked) ++*asked;
    return Password(text);
  };
}

TEST(SecretKeyFile, EncryptedRoundTrip) {
  auto key = SecretKey::generate();
  ASSERT_TRUE(key);
  const auto text = key->encrypted_file_text("correct horse", kCheapOpsLimit, kCheapMemLimit);
  ASSERT_TRUE(text) << text.error().message;
  const auto bytes = key_bytes(*text);
  ASSERT_EQ(bytes.size(), 158u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "EdScB2");
  // The key id and the secret are not in the clear.
  EXPECT_FALSE(std::equal(key->key_id().begin(), key->key_id().end(), bytes.begin() + 54));

  int asked = 0;
  auto read = parse_secret_key_file(*text, given_password("correct horse", &asked));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(read->key_id(), key->key_id());
  EXPECT_EQ(read->public_key().key, key->public_key().key);

  // An unencrypted key never asks.
  asked = 0;
  EXPECT_TRUE(parse_secret_key_file(key->file_text(), given_password("unused", &asked)));
  EXPECT_EQ(asked, 0);
}

TEST(SecretKeyFile, EncryptedFaults) {
  auto key = SecretKey::generate();
  ASSERT_TRUE(key);
  const auto text = key->encrypted_file_text("pw", kCheapOpsLimit, kCheapMemLimit);
  ASSERT_TRUE(text) << text.error().message;
  const auto good = key_bytes(*text);
  static_assert(kKeyOpsLimitMax + 1 == 0x02000001);
  auto costly = good;  // opslimit (little-endian at offset 38) one above minisign's
  std::fill(costly.begin() + 38, costly.begin() + 46, 0);
  costly[38] = 0x01;
  costly[41] = 0x02;
  const std::string wrong = "wrong password for the encrypted secret key (or the key file is damaged)";
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    PasswordSource password;
    std::string expected;
  } cases[] = {
      {"right password", good, given_password("pw"), "read"},
      {"wrong password", good, given_password("pW"), wrong},
      {"empty password", good, given_password(""), wrong},
      {"password with a newline kept", good, given_password("pw\n"), wrong},
      {"damaged salt",
       [&] {
         auto b = good;
         b[10] ^= 1;
         return b;
       }(),
       given_password("pw"), wrong},
      {"damaged secret",
       [&] {
         auto b = good;
         b[70] ^= 1;
         return b;
       }(),
       given_password("pw"), wrong},
      {"opslimit above minisign's", costly, given_password("pw"),
       "the secret key asks for a password derivation costlier than minisign's (opslimit 33554433, memlimit "
       "16777216); refused"},
      {"password source fails", good, [] { return Result<Password>(fail("no terminal")); }, "no terminal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = parse_secret_key_file(key_file(c.bytes), c.password);
    EXPECT_EQ(read ? "read" : read.error().message, c.expected);
  }
}

TEST(Password, FromDescriptorAndEnvironment) {
  const struct {
    std::string written;
    std::string expected;  // the password, or the error
    std::string left;      // what stays unread on the descriptor
  } cases[] = {
      {"secret\nnext line", "secret", "next line"},
      {"secret\r\n", "secret", ""},
      {"no newline at the end", "no newline at the end", ""},
      {"", "", ""},
      {"  spaces kept  \n", "  spaces kept  ", ""},
      {std::string(kMaxPasswordBytes, 'x') + "\n", std::string(kMaxPasswordBytes, 'x'), ""},
      {std::string(kMaxPasswordBytes + 1, 'x'), "the password from descriptor * is longer than 1024 bytes",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written.substr(0, 40));
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    ASSERT_EQ(::write(pipe_ends[1], c.written.data(), c.written.size()),
              static_cast<ssize_t>(c.written.size()));
    ::close(pipe_ends[1]);
    const auto password = read_password_from_fd(pipe_ends[0]);
    std::string result = password ? std::string(password->text()) : password.error().message;
    if (!password)
      result.replace(result.find(std::to_string(pipe_ends[0])), std::to_string(pipe_ends[0]).size(), "*");
    EXPECT_EQ(result, c.expected);
    if (password) {
      std::string rest(64, '\0');
      const ssize_t got = ::read(pipe_ends[0], rest.data(), rest.size());
      EXPECT_EQ(rest.substr(0, static_cast<std::size_t>(std::max<ssize_t>(got, 0))), c.left);
    }
    ::close(pipe_ends[0]);
  }
  EXPECT_EQ(read_password_from_fd(1000).error().message, "the password descriptor 1000 is not open");

  ::setenv("CORVAN_SIGN_TEST_PASSWORD", "from the environment", 1);
  EXPECT_EQ(read_password_from_environment("CORVAN_SIGN_TEST_PASSWORD")->text(), "from the environment");
  ::unsetenv("CORVAN_SIGN_TEST_PASSWORD");
  EXPECT_EQ(read_password_from_environment("CORVAN_SIGN_TEST_PASSWORD").error().message,
            "the environment variable CORVAN_SIGN_TEST_PASSWORD that should hold the password is not set");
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
      {"1.2.0", {"https://corvan.example/d/c.exe", signature}, "- a", "2024-05-01T12:00:00Z", std::nullopt});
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

TEST(ReleaseManifestWriter, MsiPackageHasItsOwnEntry) {
  update_client::testing::TestKey key;
  const std::string nsis_signature = key.sign("nsis", "timestamp:1\tversion:1.2.0").file_text();
  const std::string msi_signature = key.sign("msi", "timestamp:1\tversion:1.2.0").file_text();
  const auto json = static_manifest_json({"1.2.0",
                                          {"https://corvan.example/d/c.exe", nsis_signature},
                                          std::nullopt,
                                          std::nullopt,
                                          PackageEntry{"https://corvan.example/d/c.msi", msi_signature}});
  ASSERT_TRUE(json) << json.error().message;
  const auto manifest = update_client::read_release_manifest(*json);
  ASSERT_TRUE(manifest) << manifest.error().message;
  // The entry each kind of copy takes, by the client's own choice of keys.
  const struct {
    std::optional<std::string> bundle_type;
    std::string url;
    std::string signature;
  } cases[] = {
      {"nsis", "https://corvan.example/d/c.exe", nsis_signature},
      {"msi", "https://corvan.example/d/c.msi", msi_signature},
      {std::nullopt, "https://corvan.example/d/c.exe", nsis_signature},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bundle_type.value_or("none"));
    const auto entry = update_client::pick_platform_entry(
        *manifest, update_client::platform_keys("windows", "x86_64", c.bundle_type));
    ASSERT_TRUE(entry) << entry.error().message;
    EXPECT_EQ(entry->url, c.url);
    EXPECT_EQ(entry->signature, base64(c.signature));
  }
}

TEST(ReleaseManifestWriter, Faults) {
  update_client::testing::TestKey key;
  const std::string signature = key.sign("pkg", "timestamp:1\tversion:1.2.0").file_text();
  const struct {
    ReleaseDescription release;
    std::string expected_start;
  } cases[] = {
      {{"1.2", {"https://c.example/c.exe", signature}, {}, {}, {}}, "invalid version 1.2: "},
      {{"1.2.0", {"/c.exe", signature}, {}, {}, {}}, "invalid package URL /c.exe: "},
      {{"1.2.0", {"https://c.example/c.exe", signature}, {}, "2024-05-01", {}},
       "invalid publication date 2024-05-01: "},
      {{"1.2.0", {"https://c.example/c.exe", "not a signature"}, {}, {}, {}},
       "the signature file is not a minisign signature: "},
      {{"1.3.0", {"https://c.example/c.exe", signature}, {}, {}, {}},
       "the signature does not belong to this version: "},
      {{"1.2.0", {"https://c.example/c.exe", signature}, std::string("\xFF"), {}, {}},
       "the manifest cannot be written: "},
      {{"1.2.0", {"https://c.example/c.exe", signature}, {}, {}, PackageEntry{"c.msi", signature}},
       "MSI package: invalid package URL c.msi: "},
      {{"1.2.0",
        {"https://c.example/c.exe", signature},
        {},
        {},
        PackageEntry{"https://c.example/c.msi", "x"}},
       "MSI package: the signature file is not a minisign signature: "},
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
