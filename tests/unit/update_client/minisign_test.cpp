/*
 * Tests the minisign decoding and verification of the update client, using signature files made by
 * minisign itself and by TestKey. Most tests run check, which decodes a Base64 key file and a
 * Base64 signature file and then verifies the data, and compare failure_of's text ("accepted" or
 * an error message) with the expected value. The table-driven suites each change one thing in a
 * good signature, signature file or key file. Further tests pin down format round trips, line
 * splitting and strict Base64.
 */
#include "update_client/minisign.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "support/try.h"
#include "test_signer.h"
#include "update_client/base64.h"

namespace corvan::update_client {
namespace {

using testing::base64;
using testing::bytes_of;
using testing::SignatureParts;
using testing::TestKey;

// Reads the fixture as binary from the test data directory; a file that cannot be opened yields an
// empty string.
std::string read_fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(CORVAN_UPDATE_CLIENT_TEST_DATA) / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr std::string_view kPayload = "the package bytes";
constexpr std::string_view kComment = "timestamp:1700000000\tfile:corvan.exe\tversion:1.2.0";

// Decodes and verifies in one go, as the update client does.
Result<void> check(const std::string& key_base64, const std::string& signature_base64,
                   std::string_view data) {
  // TRY returns at the first decoding error, so a malformed key is reported before the signature
  // is looked at, and both are reported before any verification.
  auto key = TRY(decode_public_key(key_base64));
  auto signature = TRY(decode_signature(signature_base64));
  return verify_signature(key, signature, bytes_of(data));
}

std::string failure_of(const Result<void>& result) {
  // Turns success into the text "accepted", so one EXPECT_EQ compares good and failing outcomes
  // against the same table column.
  return result ? "accepted" : result.error().message;
}

// Test names from the case names: letters and digits kept, everything else an underscore.
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& param_info) {
  // For example, "lower-case algorithm" becomes "lower_case_algorithm"; gtest accepts only
  // letters, digits and underscores in parameter names.
  std::string name = param_info.param.name;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// Signatures made by minisign itself, saved next to the tests.
TEST(MinisignFixtures, SignaturesFromMinisignVerify) {
  // check takes the key file as Base64 text, so the raw fixture is encoded first.
  const std::string key = base64(read_fixture("minisign.pub"));
  const std::string payload = read_fixture("payload.bin");
  // Guards against a changed or unreadable fixture, which would otherwise show up only as a
  // verification failure.
  ASSERT_EQ(payload.size(), 3000u);
  for (const char* name : {"payload.ED.minisig", "payload.Ed.minisig"}) {
    SCOPED_TRACE(name);
    const std::string signature_file = read_fixture(name);
    EXPECT_EQ(failure_of(check(key, base64(signature_file), payload)), "accepted");
    auto signature = parse_signature_file(signature_file);
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->trusted_comment, "timestamp:1700000000\tfile:payload.bin\tversion:1.2.0");
    // The name containing ".ED." must parse as prehashed; the one containing ".Ed." has no match
    // (npos) and must parse as pure.
    EXPECT_EQ(signature->algorithm, std::string_view(name).find(".ED.") != std::string_view::npos
                                        ? SignatureAlgorithm::prehashed
                                        : SignatureAlgorithm::pure);
  }
}

TEST(MinisignFixtures, MinisignSignaturesRefuseOtherData) {
  const std::string key = base64(read_fixture("minisign.pub"));
  std::string payload = read_fixture("payload.bin");
  // Flips the lowest bit of one byte well inside the 3000-byte payload.
  payload[1234] = static_cast<char>(payload[1234] ^ 0x01);
  for (const char* name : {"payload.ED.minisig", "payload.Ed.minisig"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(failure_of(check(key, base64(read_fixture(name)), payload)), kVerificationFailed);
  }
}

TEST(MinisignFixtures, KeyIdTextMatchesMinisignComment) {
  const std::string file = read_fixture("minisign.pub");
  auto key = parse_public_key_file(file);
  ASSERT_TRUE(key);
  // The first line of minisign's key file ends with the key id as format_key_id writes it.
  EXPECT_EQ(split_lines(file)[0], "untrusted comment: minisign public key " + format_key_id(key->key_id));
}

TEST(MinisignFormat, WrittenFilesReadBack) {
  const TestKey key;
  auto parsed_key = parse_public_key_file(key.public_key_file());
  ASSERT_TRUE(parsed_key);
  const std::string key_file = format_public_key_file(*parsed_key);
  // Only the Base64 key line is compared; the untrusted-comment line is not.
  EXPECT_EQ(split_lines(key_file)[1], split_lines(key.public_key_file())[1]);

  for (bool prehashed : {true, false}) {
    const SignatureParts parts = key.sign(kPayload, std::string(kComment), prehashed);
    auto signature = parse_signature_file(parts.file_text());
    ASSERT_TRUE(signature);
    // The written file must equal TestKey's text byte for byte, for both the prehashed and the
    // pure signature.
    const std::string written = format_signature_file(*signature, "test signature");
    EXPECT_EQ(written, parts.file_text());
  }
}

// Each case changes one thing about a good signature and names the description it must fail with.
struct TamperCase {
  const char* name;
  // Changes parts, data or key_base64 in place between signing and check; the key is passed so a
  // case can sign again or copy the key id.
  void (*tamper)(const TestKey& key, SignatureParts& parts, std::string& data, std::string& key_base64);
  std::string_view expected;
};

const TamperCase kTamperCases[] = {
    {"untouched", [](const TestKey&, SignatureParts&, std::string&, std::string&) {}, "accepted"},
    {"flipped package byte",
     [](const TestKey&, SignatureParts&, std::string& data, std::string&) { data[3] ^= 0x20; },
     kVerificationFailed},
    {"appended package byte",
     [](const TestKey&, SignatureParts&, std::string& data, std::string&) { data += 'x'; },
     kVerificationFailed},
    {"other key",
     [](const TestKey&, SignatureParts&, std::string&, std::string& key_base64) {
       // A fresh key has its own key id, so the mismatch is reported as kDifferentKey rather than
       // as a failed check.
       key_base64 = TestKey().public_key_base64();
     },
     kDifferentKey},
    {"other key under the same key id",
     [](const TestKey& key, SignatureParts&, std::string&, std::string& key_base64) {
       // Copying the key id gets past the id comparison, so the failure comes from the signature
       // check itself.
       TestKey other;
       other.set_key_id(key.key_id());
       key_base64 = other.public_key_base64();
     },
     kVerificationFailed},
    {"edited trusted comment",
     [](const TestKey&, SignatureParts& parts, std::string&, std::string&) {
       // The signature stays unchanged while its trusted comment is edited, and that edit alone
       // must make verification fail.
       parts.trusted_comment = "timestamp:1700000000\tfile:corvan.exe\tversion:9.9.9";
     },
     kVerificationFailed},
    {"flipped signature byte",
     [](const TestKey&, SignatureParts& parts, std::string&, std::string&) { parts.signature[10] ^= 1; },
     kVerificationFailed},
    {"flipped global signature byte",
     [](const TestKey&, SignatureParts& parts, std::string&, std::string&) {
       // A changed global signature must fail even though the signature over the data is intact.
       parts.global_signature[0] ^= 1;
     },
     kVerificationFailed},
    {"pure signature relabelled prehashed",
     [](const TestKey& key, SignatureParts& parts, std::string& data, std::string&) {
       // Signs again in pure mode and then labels the result prehashed, so the file parses and
       // only verification can catch the mismatch.
       parts = key.sign(data, parts.trusted_comment, false);
       parts.algorithm = "ED";
     },
     kVerificationFailed},
    {"prehashed signature relabelled pure",
     [](const TestKey&, SignatureParts& parts, std::string&, std::string&) { parts.algorithm = "Ed"; },
     kVerificationFailed},
    {"unknown algorithm",
     [](const TestKey&, SignatureParts& parts, std::string&, std::string&) { parts.algorithm = "EX"; },
     kUnsupportedAlgorithm},
    {"lower-case algorithm",
     [](const TestKey&, SignatureParts& parts, std::string&, std::string&) { parts.algorithm = "ed"; },
     kUnsupportedAlgorithm},
    {"CRLF line ends",
     [](const TestKey&, SignatureParts& parts, std::string&, std::string&) { parts.line_end = "\r\n"; },
     "accepted"},
};

// gtest prints a parameter with this overload, so failures show the case name instead of raw
// bytes.
void PrintTo(const TamperCase& c, std::ostream* out) {
  *out << c.name;
}

class MinisignTampering : public ::testing::TestWithParam<TamperCase> {};

// Signs a good payload, lets the case tamper with it, then runs the same check the client runs.
TEST_P(MinisignTampering, GivesItsDescription) {
  const TestKey key;
  std::string data(kPayload);
  SignatureParts parts = key.sign(data, std::string(kComment));
  std::string key_base64 = key.public_key_base64();
  GetParam().tamper(key, parts, data, key_base64);
  EXPECT_EQ(failure_of(check(key_base64, parts.file_base64(), data)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, MinisignTampering, ::testing::ValuesIn(kTamperCases), case_name<TamperCase>);

// Malformed signature files, each as the text that gets Base64-encoded for the manifest.
struct MalformedSignature {
  const char* name;
  // Builds the whole signature file text from the good parts.
  std::string (*file_text)(const SignatureParts& good);
  std::string_view expected;
};

const MalformedSignature kMalformedSignatures[] = {
    {"three lines",
     [](const SignatureParts& p) {
       // The global-signature line is left out, leaving three lines.
       return "untrusted comment: x\n" + p.signature_line() + "\ntrusted comment: " + p.trusted_comment +
              "\n";
     },
     kInvalidEncoding},
    {"one line", [](const SignatureParts& p) { return p.signature_line(); }, kInvalidEncoding},
    {"empty", [](const SignatureParts&) { return std::string(); }, kInvalidEncoding},
    {"no trusted-comment prefix",
     [](const SignatureParts& p) {
       std::string text = p.file_text();
       // 18 is the length of "\ntrusted comment: " (1 + 17 characters), so only the prefix is
       // replaced.
       text.replace(text.find("\ntrusted comment: "), 18, "\ntrusted-comment: ");
       return text;
     },
     kInvalidEncoding},
    {"signature line cut short",
     [](const SignatureParts& p) {
       std::string text = p.file_text();
       const std::string line = p.signature_line();
       // Dropping the last four Base64 characters removes one whole group (3 bytes), so the Base64
       // itself stays valid and the length check has to catch it.
       text.replace(text.find(line), line.size(), line.substr(0, line.size() - 4));
       return text;
     },
     kInvalidEncoding},
    {"signature line with a space",
     [](const SignatureParts& p) {
       std::string text = p.file_text();
       // Puts a space eight characters into the signature line.
       text.insert(text.find(p.signature_line()) + 8, " ");
       return text;
     },
     kInvalidEncoding},
    {"global signature cut short",
     [](const SignatureParts& p) {
       std::string text = p.file_text();
       // The text ends in "\n", so this removes the four characters before it: the last Base64
       // group of the global signature.
       text.erase(text.size() - 5, 4);
       return text;
     },
     kInvalidEncoding},
    {"global signature too long",
     [](const SignatureParts& p) {
       std::string text = p.file_text();
       // Adds one Base64 group just before the final line end.
       text.insert(text.size() - 1, "AAAA");
       return text;
     },
     kInvalidEncoding},
    {"no final line end",
     [](const SignatureParts& p) {
       std::string text = p.file_text();
       // Removes the final "\n"; a file without a closing line end is still accepted.
       text.pop_back();
       return text;
     },
     "accepted"},
    {"extra empty line", [](const SignatureParts& p) { return p.file_text() + "\n"; }, "accepted"},
    {"extra text line", [](const SignatureParts& p) { return p.file_text() + "more\n"; }, kInvalidEncoding},
    {"invalid UTF-8 in untrusted comment",
     [](const SignatureParts& p) {
       // Replaces the first line and keeps everything from the first "\n" onward.
       return "untrusted comment: \xC3\x28" + p.file_text().substr(p.file_text().find('\n'));
     },
     kInvalidEncoding},
    {"lone CR line ends",
     [](const SignatureParts& p) {
       std::string text = p.file_text();
       for (char& c : text) {
         // split_lines does not split on a lone CR (see SplitLines), so the whole file becomes a
         // single line.
         if (c == '\n') c = '\r';
       }
       return text;
     },
     kInvalidEncoding},
};

void PrintTo(const MalformedSignature& c, std::ostream* out) {
  *out << c.name;
}

class MinisignMalformed : public ::testing::TestWithParam<MalformedSignature> {};

TEST_P(MinisignMalformed, IsRefusedWithItsDescription) {
  const TestKey key;
  const SignatureParts good = key.sign(kPayload, std::string(kComment));
  const std::string text = GetParam().file_text(good);
  // The file text is encoded to Base64 as a manifest would carry it, so only its content is being
  // tested.
  EXPECT_EQ(failure_of(check(key.public_key_base64(), base64(text), kPayload)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, MinisignMalformed, ::testing::ValuesIn(kMalformedSignatures),
                         case_name<MalformedSignature>);

TEST(MinisignSignatureText, NotBase64IsRefused) {
  const TestKey key;
  const std::string good = key.sign(kPayload, std::string(kComment)).file_base64();
  // Removing one leading character, adding a newline or a leading space, using a character outside
  // the alphabet, or replacing the last character must each fail at Base64 decoding, before any
  // parsing.
  for (const std::string& text : {good.substr(1), good + "\n", " " + good, std::string("not base64!"),
                                  good.substr(0, good.size() - 1) + "*"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(failure_of(check(key.public_key_base64(), text, kPayload)), kSignatureNotBase64);
  }
}

struct KeyCase {
  const char* name;
  // Builds the whole key file text from a good key.
  std::string (*key_file)(const TestKey& key);
  std::string_view expected;
};

// A key file whose key line carries the given letters and drops bytes from its end.
std::string key_line_with(const TestKey& key, char first, char second, std::size_t drop_bytes) {
  const auto original = decode_base64(split_lines(key.public_key_file())[1], 64);
  std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second)};
  bytes.insert(bytes.end(), original->begin() + 2, original->end() - static_cast<std::ptrdiff_t>(drop_bytes));
  return "untrusted comment: k\n" + base64(bytes) + "\n";
}

const KeyCase kKeyCases[] = {
    {"Ed", [](const TestKey& k) { return key_line_with(k, 'E', 'd', 0); }, "accepted"},
    {"ED", [](const TestKey& k) { return key_line_with(k, 'E', 'D', 0); }, "accepted"},
    {"other letters", [](const TestKey& k) { return key_line_with(k, 'R', 'W', 0); }, kInvalidEncoding},
    {"lower-case e", [](const TestKey& k) { return key_line_with(k, 'e', 'd', 0); }, kInvalidEncoding},
    {"short key", [](const TestKey& k) { return key_line_with(k, 'E', 'd', 1); }, kInvalidEncoding},
    {"key line only",
     [](const TestKey& k) { return std::string(split_lines(k.public_key_file())[1]) + "\n"; },
     kInvalidEncoding},
    {"CRLF",
     [](const TestKey& k) {
       std::string text = k.public_key_file();
       // Only the first line end becomes CRLF, so a file that mixes line ends is still accepted.
       text.replace(text.find('\n'), 1, "\r\n");
       return text;
     },
     "accepted"},
    {"second key line", [](const TestKey& k) { return k.public_key_file() + "RWQ=\n"; }, kInvalidEncoding},
};

TEST(MinisignPublicKey, LinesAndLengths) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new key and a signature from that same key, so only the shape of the key
    // file decides the outcome.
    const TestKey key;
    const SignatureParts parts = key.sign(kPayload, std::string(kComment));
    EXPECT_EQ(failure_of(check(base64(c.key_file(key)), parts.file_base64(), kPayload)), c.expected);
  }
}

TEST(MinisignPublicKey, NotBase64IsRefused) {
  // "abc" is three characters, not a multiple of four; the second case adds padding after a
  // complete encoding.
  EXPECT_EQ(decode_public_key("abc").error().message, kPublicKeyNotBase64);
  EXPECT_EQ(decode_public_key(TestKey().public_key_base64() + "=").error().message, kPublicKeyNotBase64);
}

// Lines end at "\n" or "\r\n". A final line end adds no empty line, a lone "\r" stays inside the
// line, and in "\r\r\n" only the last pair ends the line.
TEST(MinisignText, SplitLines) {
  const struct {
    std::string_view text;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\r\nb", {"a\r", "b"}},
      {"a\rb", {"a\rb"}},
      {"\n\n", {"", ""}},
      {"a\n\nb\n", {"a", "", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(split_lines(c.text), c.lines);
  }
}

// The second argument of decode_base64 caps the number of decoded bytes, as the check after the
// table shows.
TEST(MinisignText, Base64IsStrict) {
  const struct {
    std::string_view text;
    std::optional<std::string_view> decoded;
  } cases[] = {
      {"", ""},
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QUJD", "ABC"},
      {"QQ", std::nullopt},  // padding missing
      {"QQ=", std::nullopt},
      {"QR==", std::nullopt},  // bits after the last byte must be zero
      {"QU JD", std::nullopt},
      {"QUJD\n", std::nullopt},
      {"QUJ-", std::nullopt},  // URL-safe alphabet
      {"QUJD====", std::nullopt},
      {"QQ==QUJD", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const auto decoded = decode_base64(c.text, 16);
    ASSERT_EQ(decoded.has_value(), c.decoded.has_value());
    if (decoded) {
      EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.decoded);
    }
  }
  // "QUJD" decodes to three bytes, one more than the cap of two.
  EXPECT_FALSE(decode_base64("QUJD", 2));  // more bytes than allowed
  // Four bytes need two groups, and the second group holds one byte, hence "==".
  EXPECT_EQ(encode_base64(bytes_of("ABCD")), "QUJDRA==");
}

}  // namespace
}  // namespace corvan::update_client
