// The URL rules keep no state: many threads may decide navigations at once. Run under the thread
// sanitizer, this finds any hidden shared state; the decisions must match the single-threaded ones.
#include <gtest/gtest.h>

#include <atomic>
#include <string_view>
#include <thread>
#include <vector>

#include "config/url_rules.h"
#include "recording_opener.h"

namespace {

TEST(UrlRulesConcurrency, ThreadsDecideAlike) {
  const std::vector<std::string_view> texts = {"https://corvan.example/home",
                                               "https://corvan.example/terms",
                                               "https://www.corvan.example/app",
                                               "https://evil.example/",
                                               "about:blank",
                                               "javascript:alert(1)",
                                               "corvan-app://localhost/x.html",
                                               "mailto:a@b.example",
                                               "blob:https://corvan.example/1"};
  std::vector<corvan::url::Url> urls;
  for (const auto text : texts) urls.push_back(corvan::url::parse(text).value());

  corvan::config::testing::RecordingOpener opener;
  const corvan::config::UrlRules rules(
      corvan::config::WebOrigin::create("https://corvan.example", "https://corvan.example").value(),
      {.scheme = "corvan-app", .host = ""}, opener);
  std::vector<bool> expected;
  for (const auto& url : urls) expected.push_back(rules.allow_navigation(url));
  const std::size_t opened_alone = opener.opened().size();

  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < urls.size(); ++i) {
          if (rules.allow_navigation(urls[i]) != expected[i]) ++mismatches;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(opener.opened().size(), opened_alone * (1 + kThreads * kRounds));
}

}  // namespace
