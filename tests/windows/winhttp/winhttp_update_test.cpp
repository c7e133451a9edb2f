// The update client over the WinHTTP transport against a local HTTPS server (run_under_wine.py starts it
// on the Linux side with a test CA, and hands over its address and folder in the environment): a
// manifest check, a verified package download, a tampered package refused, certificates of an
// unknown authority or for another host refused, redirects that stay on https only, a plain http
// package address refused, and bodies that never end (endless or a slow drip) cut off by the size
// and time limits.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "test_signer.h"
#include "update_client/update_client.h"
#include "update_client/winhttp_transport.h"

namespace corvan::update_client {
namespace {

using nlohmann::json;
using testing::TestKey;

constexpr std::string_view kComment = "timestamp:1700000000\tfile:corvan-1.2.0.exe\tversion:1.2.0";

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string static_manifest(const std::string& url, const std::string& signature) {
  return json{{"version", "1.2.0"},
              {"notes", "- First"},
              {"pub_date", "2024-05-01T12:30:00Z"},
              {"platforms", {{"windows-x86_64-nsis", {{"url", url}, {"signature", signature}}}}}}
      .dump();
}

// What the suite shares: the server's folder, address and authorities, the signing key and the package.
struct World {
  std::filesystem::path root;   // the server reads routes.json and the bodies from here
  std::string base;             // https://localhost:<port>
  std::string wrong_host_base;  // https://127.0.0.1:<port>: the certificate names localhost only
  std::string ca_file;
  std::string other_ca_file;
  TestKey key;
  std::string package;
};

World* world = nullptr;

class WinHttpUpdate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    world = new World;
    world->root = environment("CORVAN_TEST_SERVER_ROOT");
    const std::string port = environment("CORVAN_TEST_SERVER_PORT");
    world->base = "https://localhost:" + port;
    world->wrong_host_base = "https://127.0.0.1:" + port;
    world->ca_file = (world->root / "ca.pem").string();
    world->other_ca_file = (world->root / "other-ca.pem").string();
    // A package of a few MiB arrives in many reads.
    world->package = "MZ";
    for (std::size_t i = 0; world->package.size() < 3 * 1024 * 1024 + 17; ++i) {
      world->package.push_back(static_cast<char>((i * 2654435761u) >> 13));
    }
    std::string tampered = world->package;
    tampered[tampered.size() / 2] ^= 0x01;
    write_file(world->root / "good.exe", world->package);
    write_file(world->root / "tampered.exe", tampered);

    const std::string signature = world->key.sign(world->package, std::string(kComment)).file_base64();
    json routes;
    routes["/latest.json"] = {{"body", static_manifest(world->base + "/pkg/good.exe", signature)},
                              {"headers", {{"Content-Type", "application/json"}}}};
    routes["/pkg/good.exe"] = {{"body_file", "good.exe"}};
    routes["/pkg/tampered.exe"] = {{"body_file", "tampered.exe"}};
    routes["/pkg/cut.exe"] = {{"body_file", "good.exe"}, {"mode", "stall_body"}};
    routes["/pkg/redirect.exe"] = {{"status", 302}, {"headers", {{"Location", "/pkg/good.exe"}}}};
    routes["/pkg/redirect-http.exe"] = {
        {"status", 302}, {"headers", {{"Location", "http://localhost:" + port + "/pkg/good.exe"}}}};
    routes["/pkg/loop.exe"] = {{"status", 307}, {"headers", {{"Location", "/pkg/loop.exe"}}}};
    routes["/pkg/endless.exe"] = {{"mode", "endless"}};
    routes["/pkg/drip.exe"] = {{"mode", "drip"}};
    routes["/pkg/announced-large.exe"] = {{"body_file", "good.exe"}};
    write_file(world->root / "routes.json", routes.dump());
  }
  static void TearDownTestSuite() {
    delete world;
    world = nullptr;
  }

  void SetUp() override {
    ASSERT_FALSE(world->root.empty()) << "CORVAN_TEST_SERVER_ROOT is not set: run through run_under_wine.py";
    options.extra_ca_file = world->ca_file;
    options.connect_timeout = std::chrono::seconds(20);
    options.stall_timeout = std::chrono::seconds(3);
    // Limits that the tests below reach in seconds: the good package is 3 MiB, so twice that lets it
    // through and an endless body is refused after 6 MiB.
    options.overall_timeout = std::chrono::seconds(8);
    options.max_body_bytes = 6 * 1024 * 1024;
    program.current_version = *parse_semantic_version("1.0.0");
    program.app_name = "Corvan";
    program.bundle_type = "nsis";
    settings.pubkey = world->key.public_key_base64();
  }

  // "update <version>", "no update" or the error's description.
  std::string check_outcome(const std::string& endpoint) {
    settings.endpoints = {endpoint};
    WinHttpTransport transport(options);
    const auto result = check_update(settings, program, transport);
    if (!result) return result.error().message;
    return *result ? "update " + (*result)->version + " at " + (*result)->download_url : "no update";
  }

  // "verified package", "other bytes" or the error's description.
  std::string download_outcome(const std::string& url) {
    AvailableUpdate update;
    update.version = "1.2.0";
    update.download_url = url;
    update.signature = world->key.sign(world->package, std::string(kComment)).file_base64();
    update.install.pubkey = world->key.public_key_base64();
    WinHttpTransport transport(options);
    const auto result = download_update(
        update, [](std::size_t, std::optional<std::uint64_t>) {}, transport);
    if (!result) return result.error().message;
    return std::string(result->begin(), result->end()) == world->package ? "verified package" : "other bytes";
  }

  WinHttpTransportOptions options;
  RunningProgram program;
  UpdateSettings settings;
};

TEST_F(WinHttpUpdate, ManifestThroughTheExtraAuthority) {
  EXPECT_EQ(check_outcome(world->base + "/latest.json"), "update 1.2.0 at " + world->base + "/pkg/good.exe");
}

TEST_F(WinHttpUpdate, Downloads) {
  struct Case {
    const char* path;
    std::string expected;  // the outcome, or a text the error must contain
  };
  const Case cases[] = {
      {"/pkg/good.exe", "verified package"},
      {"/pkg/redirect.exe", "verified package"},
      {"/pkg/tampered.exe", "signature"},
      {"/pkg/redirect-http.exe", "non-https"},
      {"/pkg/loop.exe", "redirects"},
      {"/pkg/cut.exe", "timed out"},
      {"/pkg/endless.exe", "larger than the limit of 6291456 bytes"},
      {"/pkg/drip.exe", "did not end within its time limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto started = std::chrono::steady_clock::now();
    const std::string outcome = download_outcome(world->base + c.path);
    // No case may take much longer than the overall limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, options.overall_timeout + std::chrono::seconds(4));
    if (c.expected == "verified package") {
      EXPECT_EQ(outcome, c.expected);
    } else {
      EXPECT_NE(outcome, "verified package");
      EXPECT_NE(outcome.find(c.expected), std::string::npos) << outcome;
    }
  }
}

TEST_F(WinHttpUpdate, PlainHttpIsRefusedBeforeAnyRequest) {
  const std::string port = environment("CORVAN_TEST_SERVER_PORT");
  const std::filesystem::path log = world->root / "requests.log";
  const auto logged = [&] { return std::filesystem::exists(log) ? std::filesystem::file_size(log) : 0; };
  const auto before = logged();
  const std::string outcome = download_outcome("http://localhost:" + port + "/pkg/good.exe");
  EXPECT_NE(outcome.find("only https is allowed"), std::string::npos) << outcome;
  EXPECT_EQ(logged(), before) << "no request reached the server";
}

TEST_F(WinHttpUpdate, AnnouncedSizeOverTheLimitIsRefusedBeforeTheBody) {
  options.max_body_bytes = 1024 * 1024;  // the good package announces 3 MiB
  const std::string outcome = download_outcome(world->base + "/pkg/announced-large.exe");
  EXPECT_NE(outcome.find("larger than the limit of 1048576 bytes"), std::string::npos) << outcome;
}

TEST_F(WinHttpUpdate, CertificatesOutsideTheTrustAreRefused) {
  struct Case {
    const char* what;
    std::string ca_file;
    std::string base;
  };
  const Case cases[] = {
      {"no extra authority", "", world->base},
      {"another authority", world->other_ca_file, world->base},
      {"another host name", world->ca_file, world->wrong_host_base},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    options.extra_ca_file = c.ca_file;
    const std::string outcome = check_outcome(c.base + "/latest.json");
    EXPECT_NE(outcome.find("TLS failure"), std::string::npos) << outcome;
  }
}

}  // namespace
}  // namespace corvan::update_client
