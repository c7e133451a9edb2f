// The update client against a real HTTPS server on 127.0.0.1: a test CA and server certificate made with
// openssl, a Python standard-library server answering from a route table, and the libcurl transport.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "local_update_server.h"
#include "update_client/curl_transport.h"
#include "update_client/minisign.h"
#include "update_client/release_manifest.h"
#include "update_client/update_client.h"

namespace corvan::update_client {
namespace {

using corvan::testing::TempDir;
using nlohmann::json;
using testing::kComment;
using testing::SignatureParts;
using testing::TestKey;

testing::ServerWorld* world = nullptr;

class LocalHttps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { world = testing::start_world().release(); }
  static void TearDownTestSuite() {
    delete world;  // stops the server by its process id, then removes the directory
    world = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(world->setup_error.empty()) << world->setup_error;
    world->dir.write("requests.log", "");
    options.extra_ca_file = world->dir / "ca.pem";
    options.connect_timeout = std::chrono::seconds(20);
    options.stall_timeout = std::chrono::seconds(2);
    program.current_version = *parse_semantic_version("1.0.0");
    program.app_name = "Corvan";
    program.bundle_type = "nsis";
    settings.pubkey = world->key.public_key_base64();
  }

  Result<std::optional<AvailableUpdate>> check(std::vector<std::string> paths) {
    settings.endpoints.clear();
    for (const auto& path : paths) settings.endpoints.push_back(world->base + path);
    CurlTransport transport(options);
    return check_update(settings, program, transport);
  }

  // "update <version>", "no update" or the error's description.
  std::string check_outcome(std::vector<std::string> paths) {
    const auto result = check(std::move(paths));
    if (!result) return result.error().message;
    return *result ? "update " + (*result)->version : "no update";
  }

  AvailableUpdate update_for(const std::string& path, std::string signature) const {
    AvailableUpdate update;
    update.version = "1.2.0";
    update.download_url = world->base + path;
    update.signature = std::move(signature);
    update.install.pubkey = world->key.public_key_base64();
    return update;
  }

  struct Chunk {
    std::size_t length;
    std::optional<std::uint64_t> announced;
  };

  Result<std::vector<std::uint8_t>> download(const AvailableUpdate& update,
                                             std::vector<Chunk>* chunks = nullptr) {
    CurlTransport transport(options);
    return download_update(
        update,
        [&](std::size_t length, std::optional<std::uint64_t> announced) {
          if (chunks) chunks->push_back({length, announced});
        },
        transport);
  }

  std::string download_outcome(const AvailableUpdate& update) {
    const auto result = download(update);
    if (!result) return result.error().message;
    return std::string(result->begin(), result->end()) == world->package ? "verified package" : "other bytes";
  }

  // The requests the server saw since the test began.
  std::vector<json> requests() const {
    std::vector<json> seen;
    std::istringstream log(world->dir.read("requests.log"));
    for (std::string line; std::getline(log, line);) seen.push_back(json::parse(line));
    return seen;
  }
  std::vector<std::string> requested_paths() const {
    std::vector<std::string> paths;
    for (const json& request : requests()) paths.push_back(request["path"]);
    return paths;
  }

  CurlTransportOptions options;
  RunningProgram program;
  UpdateSettings settings;
};

TEST_F(LocalHttps, NoContentMeansNoUpdate) {
  EXPECT_EQ(check_outcome({"/204.json", "/valid.json"}), "no update");
  EXPECT_EQ(requested_paths(), std::vector<std::string>{"/204.json"});
}

TEST_F(LocalHttps, OnlyNotFound) {
  EXPECT_EQ(check_outcome({"/404.json"}), kNoValidRelease);
}

TEST_F(LocalHttps, NotJsonEndsTheCheck) {
  const auto result = check({"/bad.json", "/valid.json"});
  ASSERT_FALSE(result);
  EXPECT_EQ(requested_paths(), std::vector<std::string>{"/bad.json"});
}

TEST_F(LocalHttps, InvalidManifestThenValidOne) {
  EXPECT_EQ(check_outcome({"/invalid.json", "/valid.json"}), "update 1.2.0");
  EXPECT_EQ(requested_paths(), (std::vector<std::string>{"/invalid.json", "/valid.json"}));
}

TEST_F(LocalHttps, ManifestFaults) {
  const struct {
    const char* path;
    std::string expected;
  } cases[] = {
      {"/invalid.json", "the `url` field was not set on the updater response"},
      {"/duplicate.json", R"(duplicate member "version" in JSON object)"},
      {"/bad-date.json", "invalid value for `pub_date`: the month is out of range"},
      {"/no-platform.json",
       "None of the fallback platforms `windows-x86_64-nsis, windows-x86_64` were found in the response "
       "`platforms` "
       "object"},
      {"/large.json", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string outcome = check_outcome({c.path});
    if (c.expected.empty()) {
      EXPECT_TRUE(outcome.ends_with("is larger than 1048576 bytes")) << outcome;
    } else {
      EXPECT_EQ(outcome, c.expected);
    }
  }
}

TEST_F(LocalHttps, VersionForms) {
  const struct {
    const char* path;
    std::string expected;
  } cases[] = {
      {"/dynamic.json", "update 1.2.0"},  {"/leading-v.json", "update 1.2.0"},
      {"/name.json", "update 1.2.0"},     {"/build-metadata.json", "update 1.0.0+1"},
      {"/pre-release.json", "no update"}, {"/current.json", "no update"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(check_outcome({c.path}), c.expected);
  }
}

TEST_F(LocalHttps, CheckThenDownloadOverTheWire) {
  const auto result = check({"/valid.json"});
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_TRUE(*result);
  const AvailableUpdate& update = **result;
  EXPECT_EQ(update.download_url, world->base + "/pkg/good.exe");
  std::vector<Chunk> chunks;
  const auto package = download(update, &chunks);
  ASSERT_TRUE(package) << package.error().message;
  EXPECT_EQ(std::string(package->begin(), package->end()), world->package);
  ASSERT_GT(chunks.size(), 1u);
  std::uint64_t total = 0;
  for (const Chunk& chunk : chunks) {
    total += chunk.length;
    EXPECT_EQ(chunk.announced, world->package.size());
  }
  EXPECT_EQ(total, world->package.size());

  const auto seen = requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]["headers"]["Accept"], "application/json");
  EXPECT_EQ(seen[1]["headers"]["Accept"], "application/octet-stream");
  for (const json& request : seen) EXPECT_EQ(request["headers"]["User-Agent"], kUserAgent);
}

TEST_F(LocalHttps, PackageWithoutContentLength) {
  std::vector<Chunk> chunks;
  const auto package =
      download(update_for("/pkg/no-length.exe", world->signature_of(world->package)), &chunks);
  ASSERT_TRUE(package) << package.error().message;
  ASSERT_FALSE(chunks.empty());
  for (const Chunk& chunk : chunks) EXPECT_EQ(chunk.announced, std::nullopt);
}

TEST_F(LocalHttps, SmallPackageInOneChunk) {
  const std::string small = world->package.substr(0, 1000);
  std::vector<Chunk> chunks;
  const auto package = download(update_for("/pkg/small.exe", world->signature_of(small)), &chunks);
  ASSERT_TRUE(package) << package.error().message;
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].length, 1000u);
  EXPECT_EQ(chunks[0].announced, 1000u);
}

TEST_F(LocalHttps, RedirectToHttpsIsFollowed) {
  EXPECT_EQ(download_outcome(update_for("/pkg/redirect.exe", world->signature_of(world->package))),
            "verified package");
}

// A plain TCP listener on 127.0.0.1 that nobody serves: it tells whether a client ever connected.
class PlainListener {
 public:
  PlainListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd_, 16) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~PlainListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  PlainListener(const PlainListener&) = delete;
  PlainListener& operator=(const PlainListener&) = delete;

  int port() const { return port_; }
  // Whether a connection is waiting (the kernel completes the handshake before anyone accepts).
  bool was_reached() const {
    const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return false;
    ::close(connection);
    return true;
  }

 private:
  int fd_;
  int port_ = 0;
};

TEST_F(LocalHttps, PlainHttpIsRefusedForThePackageAndEveryRedirect) {
  PlainListener plain;
  ASSERT_NE(plain.port(), 0);
  const std::string plain_url = "http://127.0.0.1:" + std::to_string(plain.port()) + "/pkg/good.exe";
  json routes = json::parse(world->dir.read("routes.json"));
  routes["/pkg/to-http.exe"] = {{"status", 302}, {"headers", {{"Location", plain_url}}}};
  world->dir.write("routes.json", routes.dump());

  const struct {
    std::string name;
    std::string url;
  } cases[] = {
      {"an http package URL", plain_url},
      {"an https URL redirected to http", world->base + "/pkg/to-http.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AvailableUpdate update = update_for("", world->signature_of(world->package));
    update.download_url = c.url;
    const auto result = download(update);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.starts_with("error sending request for url (" + c.url + ")"))
        << result.error().message;
    EXPECT_FALSE(plain.was_reached()) << "a request left over plain http";
  }
}

TEST_F(LocalHttps, MissingPackage) {
  EXPECT_EQ(download_outcome(update_for("/pkg/missing.exe", world->signature_of(world->package))),
            "`Download request failed with status: 404 Not Found`");
}

TEST_F(LocalHttps, StalledDownloadFails) {
  const auto result = download(update_for("/pkg/stall.exe", world->signature_of(world->package)));
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find("/pkg/stall.exe"), std::string::npos) << result.error().message;
}

// Bodies that never end: one too large (the limit twice the good package, which still comes through)
// and one that drips a byte now and then, under the stall limit, until the overall limit ends it.
TEST_F(LocalHttps, BodiesWithoutEndAreCutOff) {
  options.max_body_bytes = 2 * world->package.size();
  options.overall_timeout = std::chrono::seconds(3);
  EXPECT_EQ(download_outcome(update_for("/pkg/good.exe", world->signature_of(world->package))), "verified package");
  const struct {
    const char* path;
    std::string expected;
  } cases[] = {
      {"/pkg/endless.exe", "the response is larger than the limit of " + std::to_string(options.max_body_bytes)},
      {"/pkg/drip.exe", "did not end within its time limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string outcome = download_outcome(update_for(c.path, world->signature_of(world->package)));
    EXPECT_NE(outcome.find(c.expected), std::string::npos) << outcome;
    EXPECT_NE(outcome.find(c.path), std::string::npos) << outcome;
  }
  // A length announced above the limit is refused before the body.
  options.max_body_bytes = world->package.size() - 1;
  const std::string announced = download_outcome(update_for("/pkg/good.exe", world->signature_of(world->package)));
  EXPECT_NE(announced.find("larger than the limit of " + std::to_string(options.max_body_bytes)), std::string::npos)
      << announced;
}

TEST_F(LocalHttps, StalledManifestServerFailsTheCheck) {
  const std::string outcome = check_outcome({"/stall-head.json"});
  EXPECT_TRUE(outcome.starts_with("error sending request for url (" + world->base + "/stall-head.json)"))
      << outcome;
}

TEST_F(LocalHttps, UntrustedCertificateFails) {
  for (const std::string& ca_file : {std::string(), (world->dir / "other-ca.pem").string()}) {
    SCOPED_TRACE(ca_file);
    options.extra_ca_file = ca_file;
    const std::string outcome = check_outcome({"/valid.json"});
    EXPECT_TRUE(outcome.starts_with("error sending request for url (")) << outcome;
  }
  EXPECT_TRUE(requests().empty());  // no request got past the handshake
}

TEST_F(LocalHttps, WrongHostNameFails) {
  const std::string port = world->base.substr(world->base.rfind(':') + 1);
  settings.endpoints = {"https://127.0.0.1:" + port + "/valid.json"};
  CurlTransport transport(options);
  const auto result = check_update(settings, program, transport);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message.starts_with("error sending request for url (https://127.0.0.1:"))
      << result.error().message;
  EXPECT_TRUE(requests().empty());
}

TEST_F(LocalHttps, TamperedPackagesAreRefused) {
  const TestKey& key = world->key;
  const std::string& package = world->package;
  const auto edited = [&](auto edit) {
    SignatureParts parts = key.sign(package, std::string(kComment));
    edit(parts);
    return parts.file_base64();
  };
  const auto truncated = [&](std::size_t lines) {
    const std::string text = key.sign(package, std::string(kComment)).file_text();
    std::size_t end = 0;
    for (std::size_t i = 0; i < lines; ++i) end = text.find('\n', end) + 1;
    return testing::base64(text.substr(0, end));
  };
  std::string flipped = package;
  flipped[123456] = static_cast<char>(flipped[123456] ^ 0x01);
  const struct {
    const char* name;
    std::string signature;
    std::string expected;
  } cases[] = {
      {"untouched", world->signature_of(package), "verified package"},
      {"signature of a flipped byte", world->signature_of(flipped), std::string(kVerificationFailed)},
      {"other key", world->other_key.sign(package, std::string(kComment)).file_base64(),
       std::string(kDifferentKey)},
      {"edited trusted comment", edited([](SignatureParts& p) {
         p.trusted_comment = "timestamp:1700000000\tfile:corvan-1.2.0.exe\tversion:1.3.0";
       }),
       std::string(kVerificationFailed)},
      {"wrong version", world->signature_of(package, "timestamp:1700000000\tversion:1.1.0"),
       "The update was signed for version 1.1.0 but the update endpoint announced version 1.2.0. The "
       "endpoint "
       "response may have been tampered with to force installing a different release."},
      {"unknown algorithm", edited([](SignatureParts& p) { p.algorithm = "EX"; }),
       std::string(kUnsupportedAlgorithm)},
      {"three lines", truncated(3), std::string(kInvalidEncoding)},
      {"two lines", truncated(2), std::string(kInvalidEncoding)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(download_outcome(update_for("/pkg/good.exe", c.signature)), c.expected);
  }
}

}  // namespace
}  // namespace corvan::update_client
