// allow_navigation and is_app_origin over 10,000 URLs of the kinds the main window meets, already
// parsed (parsing is the caller's cost). Each benchmark iteration is one decision, so the reported time
// is the time per decision. Peers in the same run: url::parse of the same texts (what one decision
// costs next to getting its input) and a naive prefix check of the serialised URL against the web base
// (the cheapest test one could write, and a wrong one).
//
// Median figures: navigation_bench --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "config/url_rules.h"
#include "config/web_origin.h"

namespace {

constexpr std::size_t kUrlCount = 10'000;
constexpr std::string_view kWebBase = "https://corvan.example";

// Swallows what the rules hand to the system, so the benchmark measures the decision only.
class CountingOpener final : public corvan::host::SystemOpener {
 public:
  void open_url(std::string_view url) override { bytes_ += url.size(); }
  std::size_t bytes() const { return bytes_; }

 private:
  std::size_t bytes_ = 0;
};

// One URL of the mix, by slot (0-19, so each slot is 5% of the mix) and a running number.
std::string mix_url(std::size_t slot, std::size_t i) {
  const std::string n = std::to_string(i);
  const bool odd = (i / 20) % 2 == 1;
  if (slot < 8) return "https://corvan.example/app/item/" + n + "?tab=" + std::to_string(i % 7);  // app pages
  if (slot == 8)
    return odd ? "https://corvan.example/terms?lang=zh" : "https://corvan.example/downloads/a" + n;
  if (slot == 9) return odd ? "https://corvan.example/" : "https://corvan.example/privacy.html";
  if (slot < 12) return "https://www.corvan.example/home/" + n;                       // the www alias
  if (slot < 15) return "https://site" + std::to_string(i % 50) + ".example/p/" + n;  // other origins
  if (slot == 15) return odd ? "http://corvan.example/home" : "https://corvan.example:8443/home";
  if (slot == 16) return odd ? "about:blank" : "blob:https://corvan.example/" + n;       // loadable anywhere
  if (slot == 17) return odd ? "mailto:user" + n + "@corvan.example" : "tel:+8610" + n;  // to the system
  if (slot == 18) return odd ? "javascript:void(" + n + ")" : "data:text/html,<p>" + n + "</p>";
  return "corvan-app://localhost/asset-" + n + ".css";  // the built-in pages
}

// The fixed mix, shuffled with a fixed seed so that consecutive decisions do not repeat one pattern.
std::vector<std::string> make_url_texts() {
  std::vector<std::string> texts;
  texts.reserve(kUrlCount);
  for (std::size_t i = 0; i < kUrlCount; ++i) texts.push_back(mix_url(i % 20, i));
  std::mt19937 random(20240611);
  std::shuffle(texts.begin(), texts.end(), random);
  return texts;
}

struct Fixture {
  std::vector<std::string> texts = make_url_texts();
  std::vector<corvan::url::Url> urls;
  CountingOpener opener;
  corvan::config::UrlRules rules{corvan::config::WebOrigin::create(kWebBase, kWebBase).value(),
                                 {.scheme = "corvan-app", .host = ""},
                                 opener};

  Fixture() {
    urls.reserve(texts.size());
    for (const auto& text : texts) urls.push_back(corvan::url::parse(text).value());
  }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

void BM_AllowNavigation(benchmark::State& state) {
  auto& f = fixture();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.rules.allow_navigation(f.urls[i]));
    if (++i == f.urls.size()) i = 0;
  }
  benchmark::DoNotOptimize(f.opener.bytes());
}
BENCHMARK(BM_AllowNavigation);

void BM_IsAppOrigin(benchmark::State& state) {
  auto& f = fixture();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.rules.is_app_origin(f.urls[i]));
    if (++i == f.urls.size()) i = 0;
  }
}
BENCHMARK(BM_IsAppOrigin);

// Peer: parsing the same text, the step that precedes every decision.
void BM_PeerParseUrl(benchmark::State& state) {
  auto& f = fixture();
  std::size_t i = 0;
  for (auto _ : state) {
    auto parsed = corvan::url::parse(f.texts[i]);
    benchmark::DoNotOptimize(parsed);
    if (++i == f.texts.size()) i = 0;
  }
}
BENCHMARK(BM_PeerParseUrl);

// Peer: the naive test "does the URL text start with the web base and a slash".
void BM_PeerPrefixCheck(benchmark::State& state) {
  auto& f = fixture();
  const std::string prefix = std::string(kWebBase) + "/";
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.urls[i].href().starts_with(prefix));
    if (++i == f.urls.size()) i = 0;
  }
}
BENCHMARK(BM_PeerPrefixCheck);

}  // namespace

BENCHMARK_MAIN();
