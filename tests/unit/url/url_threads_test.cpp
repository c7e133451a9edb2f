// URL parsing from several threads at once: the shared UTS #46 instance and the constant tables must
// give every thread the same results as a single thread (run under TSan with the "threads" label).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "url/url.h"

namespace corvan::url {
namespace {

const char* const inputs[] = {
    "https://B\u00FCcher.de/a/../b?q=\u00E4#f",
    "http://\xE4\xBE\x8B\xE3\x81\x88.jp/",
    "https://xn--a.\xC3\x9F/",
    "http://0x7f.1:8080/",
    "http://[::ffff:1.2.3.4]/",
    "file:///C|/x/../y",
    "sc://h\xC3\xA4st/p q",
    "mailto:a@b",
};

std::vector<std::string> parse_all() {
  std::vector<std::string> results;
  for (const char* input : inputs) {
    const auto url = parse(input);
    results.push_back(url ? std::string(url->href()) : "failure: " + url.error().message);
    const auto hostname = canonicalize_hostname("\u00E9cole.example");
    results.push_back(hostname ? *hostname : "failure");
  }
  return results;
}

TEST(UrlThreads, ConcurrentParsesAgreeWithASingleThread) {
  const auto expected = parse_all();
  constexpr int thread_count = 4, rounds = 300;
  std::vector<std::vector<std::string>> mismatches(thread_count);
  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < rounds; ++round) {
        if (auto results = parse_all(); results != expected) mismatches[t] = std::move(results);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& mismatch : mismatches) EXPECT_TRUE(mismatch.empty());
}

}  // namespace
}  // namespace corvan::url
