#include <gtest/gtest.h>

#include <string>

#include "fake_transport.h"
#include "test_signer.h"
#include "update_client/minisign.h"
#include "update_client/update_client.h"

namespace corvan::update_client {
namespace {

using testing::FakeResponse;
using testing::FakeTransport;
using testing::TestKey;

constexpr std::string_view kPackageUrl = "https://dl.example/corvan-1.2.0.exe";
const std::string kPackage = "MZ" + std::string(5000, 'p');
constexpr std::string_view kComment = "timestamp:1700000000\tfile:corvan-1.2.0.exe\tversion:1.2.0";

struct Chunk {
  std::size_t length;
  std::optional<std::uint64_t> announced;
  friend bool operator==(const Chunk&, const Chunk&) = default;
};

class DownloadUpdate : public ::testing::Test {
 protected:
  DownloadUpdate() {
    update.version = "1.2.0";
    update.download_url = kPackageUrl;
    update.signature = key.sign(kPackage, std::string(kComment)).file_base64();
    update.install.pubkey = key.public_key_base64();
  }

  void serve(std::vector<std::string> body, std::vector<HttpHeader> headers = {}, int status = 200,
             std::string reason = "OK") {
    transport.responses.insert_or_assign(
        std::string(kPackageUrl),
        FakeResponse{status, std::move(reason), std::move(headers), std::move(body), std::nullopt});
  }

  Result<std::vector<std::uint8_t>> download() {
    return download_update(
        update,
        [&](std::size_t length, std::optional<std::uint64_t> announced) {
          chunks.push_back({length, announced});
        },
        transport);
  }

  std::string failure() {
    const auto result = download();
    return result ? "downloaded" : result.error().message;
  }

  TestKey key;
  AvailableUpdate update;
  FakeTransport transport;
  std::vector<Chunk> chunks;
};

TEST_F(DownloadUpdate, VerifiedBytesWithProgressPerChunk) {
  serve({kPackage.substr(0, 1000), kPackage.substr(1000, 3000), kPackage.substr(4000)},
        {{"Content-Length", std::to_string(kPackage.size())}});
  const auto result = download();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(std::string(result->begin(), result->end()), kPackage);
  EXPECT_EQ(chunks, (std::vector<Chunk>{{1000, 5002}, {3000, 5002}, {1002, 5002}}));
  ASSERT_EQ(transport.requests.size(), 1u);
  EXPECT_EQ(transport.requests[0].header("Accept"), "application/octet-stream");
  EXPECT_EQ(transport.requests[0].header("User-Agent"), kUserAgent);
}

TEST_F(DownloadUpdate, ConfiguredHeadersTravelWithTheDownload) {
  update.request_headers = {{"Accept", "*/*"}, {"X-Channel", "beta"}};
  serve({kPackage});
  ASSERT_TRUE(download());
  EXPECT_EQ(transport.requests[0].header("Accept"), "*/*");
  EXPECT_EQ(transport.requests[0].header("X-Channel"), "beta");
}

TEST_F(DownloadUpdate, WithoutContentLengthNothingIsAnnounced) {
  serve({kPackage});
  ASSERT_TRUE(download());
  EXPECT_EQ(chunks, (std::vector<Chunk>{{kPackage.size(), std::nullopt}}));
}

TEST_F(DownloadUpdate, StatusOutside2xxFails) {
  const struct {
    int status;
    std::string reason;
    std::string expected;
  } cases[] = {
      {404, "Not Found", "`Download request failed with status: 404 Not Found`"},
      {404, "Gone Fishing", "`Download request failed with status: 404 Not Found`"},
      {500, "", "`Download request failed with status: 500 Internal Server Error`"},
      {304, "Not Modified", "`Download request failed with status: 304 Not Modified`"},
      {599, "Odd", "`Download request failed with status: 599 Odd`"},
      {599, "", "`Download request failed with status: 599`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    serve({kPackage}, {}, c.status, c.reason);
    chunks.clear();
    EXPECT_EQ(failure(), c.expected);
    EXPECT_TRUE(chunks.empty());
  }
}

TEST_F(DownloadUpdate, TransportFailureIsTheError) {
  transport.responses.insert_or_assign(std::string(kPackageUrl),
                                       FakeResponse{0, "", {}, {}, std::string("connection refused")});
  EXPECT_EQ(failure(), "connection refused");
  transport.responses.insert_or_assign(
      std::string(kPackageUrl),
      FakeResponse{200, "OK", {}, {kPackage.substr(0, 100)}, std::nullopt, std::string("connection reset")});
  EXPECT_EQ(failure(), "connection reset");
}

TEST_F(DownloadUpdate, VerificationFailures) {
  TestKey other;
  const struct {
    const char* name;
    std::string package;
    std::string signature;
    bool require_signed_version;
    std::string expected;
  } cases[] = {
      {"good", kPackage, key.sign(kPackage, std::string(kComment)).file_base64(), true, "downloaded"},
      {"flipped byte", "MZ" + std::string(4999, 'p') + "q",
       key.sign(kPackage, std::string(kComment)).file_base64(), false, std::string(kVerificationFailed)},
      {"other key", kPackage, other.sign(kPackage, std::string(kComment)).file_base64(), false,
       std::string(kDifferentKey)},
      {"signed for another version", kPackage,
       key.sign(kPackage, "timestamp:1700000000\tfile:corvan-1.1.0.exe\tversion:1.1.0").file_base64(), false,
       "The update was signed for version 1.1.0 but the update endpoint announced version 1.2.0. The "
       "endpoint "
       "response may have been tampered with to force installing a different release."},
      {"no version, not required", kPackage, key.sign(kPackage, "timestamp:1700000000").file_base64(), false,
       "downloaded"},
      {"no version, required", kPackage, key.sign(kPackage, "timestamp:1700000000").file_base64(), true,
       "The update signature does not specify the version it was signed for, which `requireSignedVersion` "
       "requires. Re-sign and re-publish this release, or disable `requireSignedVersion`."},
      {"signature not Base64", kPackage, "untrusted comment: raw file text", false,
       std::string(kSignatureNotBase64)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve({c.package});
    update.signature = c.signature;
    update.install.require_signed_version = c.require_signed_version;
    EXPECT_EQ(failure(), c.expected);
  }
}

TEST_F(DownloadUpdate, BadPublicKeySettingFails) {
  serve({kPackage});
  update.install.pubkey = "not a key";
  EXPECT_EQ(failure(), kPublicKeyNotBase64);
}

TEST(AnnouncedLength, ContentLengthRule) {
  const struct {
    std::optional<std::string> value;
    std::optional<std::uint64_t> expected;
  } cases[] = {
      {"5002", 5002},
      {"0", 0},
      {"007", 7},
      {" 42\t", 42},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"1 2", std::nullopt},
      {"12a", std::nullopt},
      {"0x10", std::nullopt},
      {"1\x7F", std::nullopt},
      {"\xD9\xA1", std::nullopt},  // ARABIC-INDIC DIGIT ONE
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(absent)"));
    HttpResponseHead head{200, "OK", {{"Content-Type", "application/octet-stream"}}};
    if (c.value) head.headers.push_back({"content-length", *c.value});
    EXPECT_EQ(announced_length_of(head), c.expected);
  }
}

}  // namespace
}  // namespace corvan::update_client
