// The manifest is shared by every thread without locks: reading assets, policies and access decisions
// from several threads at once must give the same answers as one thread does (and, under TSan, show no
// race in the decoders or the URL pattern matcher).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "manifest/build_values.h"
#include "manifest/manifest.h"

namespace corvan::manifest {
namespace {

struct Answers {
  std::vector<std::vector<std::uint8_t>> assets;
  std::vector<std::string> policies;
  std::vector<bool> decisions;
};

Answers read_everything(const ApplicationManifest& manifest, const std::vector<PageOrigin>& pages) {
  Answers answers;
  for (const auto key : manifest.assets.keys()) {
    auto asset = manifest.assets.get(key);
    answers.assets.push_back(asset ? std::move(asset->bytes) : std::vector<std::uint8_t>{});
    answers.policies.push_back(manifest.content_security_policy_for(key));
  }
  for (const PageOrigin& page : pages) {
    for (const char* window : {"main", "other"}) {
      answers.decisions.push_back(manifest.access.resolve_access("host_message", window, "main", page) !=
                                  nullptr);
    }
  }
  return answers;
}

TEST(ManifestThreads, ConcurrentReadersSeeWhatOneReaderSees) {
  auto built = build_manifest();
  ASSERT_TRUE(built) << built.error().message;
  const ApplicationManifest& manifest = *built;
  const std::string origin(build_values::default_origin);
  std::vector<PageOrigin> pages{LocalPage{}};
  for (const std::string& url :
       {origin + "/home", origin + "/a?b#c", std::string("https://other.test/"), origin + ":8443/home"}) {
    auto parsed = url::parse(url);
    ASSERT_TRUE(parsed) << url;
    pages.push_back(RemotePage{*parsed});
  }
  const Answers expected = read_everything(manifest, pages);
  ASSERT_TRUE(std::ranges::find(expected.decisions, true) != expected.decisions.end());

  constexpr int kThreads = 4;
  std::vector<Answers> got(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 20; ++round) got[i] = read_everything(manifest, pages);
    });
  }
  for (auto& thread : threads) thread.join();
  for (const Answers& answers : got) {
    EXPECT_EQ(answers.assets, expected.assets);
    EXPECT_EQ(answers.policies, expected.policies);
    EXPECT_EQ(answers.decisions, expected.decisions);
  }
}

}  // namespace
}  // namespace corvan::manifest
