// The update client is called from the worker threads of the asynchronous runtime: checks, downloads
// and verifications running at the same time must not share state. Built for the TSan run (label
// "threads").
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "local_update_server.h"
#include "update_client/curl_transport.h"
#include "update_client/update_client.h"

namespace corvan::update_client {
namespace {

TEST(UpdateClientThreads, ChecksAndDownloadsRunSideBySide) {
  const auto world = testing::start_world();
  ASSERT_TRUE(world->setup_error.empty()) << world->setup_error;

  constexpr int kThreads = 4;
  std::vector<std::string> outcomes(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      UpdateSettings settings;
      settings.endpoints = {world->base + "/valid.json"};
      settings.pubkey = world->key.public_key_base64();
      RunningProgram program;
      program.current_version = *parse_semantic_version("1.0.0");
      program.bundle_type = "nsis";
      CurlTransportOptions options;
      options.extra_ca_file = world->dir / "ca.pem";
      CurlTransport transport(options);  // one per task, as each check builds its own
      const auto update = check_update(settings, program, transport);
      if (!update || !*update) {
        outcomes[t] = update ? "no update" : update.error().message;
        return;
      }
      const auto package = download_update(**update, nullptr, transport);
      if (!package) {
        outcomes[t] = package.error().message;
        return;
      }
      outcomes[t] =
          std::string(package->begin(), package->end()) == world->package ? "verified" : "other bytes";
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(outcomes[t], "verified") << "thread " << t;
}

TEST(UpdateClientThreads, VerificationsRunSideBySide) {
  const testing::TestKey key;
  const std::string package(1024 * 1024, 'p');
  const std::string pubkey = key.public_key_base64();
  const std::string good = key.sign(package, "version:1.2.0").file_base64();
  const std::string legacy = key.sign(package, "version:1.2.0", false).file_base64();
  constexpr int kThreads = 4;
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        const auto& signature = (t + round) % 2 == 0 ? good : legacy;
        if (!verify_package(testing::bytes_of(package), pubkey, signature, "1.2.0", true)) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace corvan::update_client
