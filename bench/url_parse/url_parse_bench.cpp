// Parses every URL of a corpus file (a JSON array of [input, base-or-null] pairs) and reports URLs per
// second. bench/url_parse/run.sh runs it next to Node's URL (node_bench.mjs) on the same file, with the
// same method: the corpus is timed in chunks of 256 URLs over several rounds, and each chunk counts
// with its fastest round. On a shared machine a whole pass is rarely free of preemption; a short chunk
// usually is in at least one round, so the sum of chunk minimums measures the parser, not the load.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "url/url.h"

namespace {

struct Case {
  std::string input;
  std::optional<std::string> base;
};

std::vector<Case> read_corpus(const char* path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  const auto json = nlohmann::json::parse(text.str(), nullptr, false);
  std::vector<Case> cases;
  if (!json.is_array()) return cases;
  for (const auto& pair : json) {
    Case c{pair.at(0).get<std::string>(), std::nullopt};
    if (pair.at(1).is_string()) c.base = pair.at(1).get<std::string>();
    cases.push_back(std::move(c));
  }
  return cases;
}

constexpr std::size_t chunk_size = 256;

// Parses cases[begin, end); returns the total href length so the work cannot be optimised away.
std::size_t parse_range(const std::vector<Case>& cases, std::size_t begin, std::size_t end,
                        std::size_t* parsed) {
  std::size_t total = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const auto& c = cases[i];
    const auto url = c.base ? corvan::url::parse(c.input, *c.base) : corvan::url::parse(c.input);
    if (url) {
      total += url->href().size();
      ++*parsed;
    }
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: url_parse_bench CORPUS.json [PASSES]\n");
    return 2;
  }
  const auto cases = read_corpus(argv[1]);
  if (cases.empty()) {
    std::fprintf(stderr, "url_parse_bench: no cases in %s\n", argv[1]);
    return 1;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
  const std::size_t chunks = (cases.size() + chunk_size - 1) / chunk_size;
  std::vector<double> best(chunks, 1e9);
  std::size_t parsed = 0, checksum = parse_range(cases, 0, cases.size(), &parsed);  // warm-up
  for (int round = 0; round < rounds; ++round) {
    parsed = 0;
    for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
      const std::size_t begin = chunk * chunk_size, end = std::min(cases.size(), begin + chunk_size);
      const auto start = std::chrono::steady_clock::now();
      checksum += parse_range(cases, begin, end, &parsed);
      const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
      best[chunk] = std::min(best[chunk], elapsed.count());
    }
  }
  double seconds = 0;
  for (const double chunk_seconds : best) seconds += chunk_seconds;
  std::printf(
      "{\"parser\":\"corvan\",\"urls\":%zu,\"parsed\":%zu,\"urls_per_second\":%.0f,\"checksum\":%zu}\n",
      cases.size(), parsed, static_cast<double>(cases.size()) / seconds, checksum);
  return 0;
}
