// Decoding an asset per request, as the local content origin does, against a plain copy of the decoded
// bytes (the least any server of the file does) and against reading the file from disk. Prints the
// ratios after Google Benchmark's own table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "manifest/asset_table.h"
#include "manifest/manifest.h"

namespace {

using corvan::manifest::AssetTable;

const std::filesystem::path kAppFolder = CORVAN_APP_DIR;

void decode(benchmark::State& state, std::string key) {
  const AssetTable table;
  std::size_t size = 0;
  for (auto _ : state) {
    auto asset = table.get(key);
    if (!asset) {
      state.SkipWithError("asset missing");
      return;
    }
    size = asset->bytes.size();
    benchmark::DoNotOptimize(asset->bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void copy_decoded(benchmark::State& state, std::string key) {
  const auto asset = AssetTable().get(key);
  if (!asset) {
    state.SkipWithError("asset missing");
    return;
  }
  for (auto _ : state) {
    std::vector<std::uint8_t> copy(asset->bytes.size());
    std::memcpy(copy.data(), asset->bytes.data(), copy.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * asset->bytes.size()));
}

void read_from_disk(benchmark::State& state, std::string key) {
  const auto path = kAppFolder / key.substr(1);
  std::size_t size = 0;
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void build_window_icon(benchmark::State& state) {
  const AssetTable table;
  for (auto _ : state) {
    auto icon = corvan::manifest::window_icon_from_logo(table);
    benchmark::DoNotOptimize(icon);
  }
}

void build_access_table(benchmark::State& state) {
  for (auto _ : state) {
    auto access = corvan::manifest::AccessTable::build();
    benchmark::DoNotOptimize(access);
  }
}

void build_whole_manifest(benchmark::State& state) {
  for (auto _ : state) {
    auto manifest = corvan::manifest::build_manifest();
    benchmark::DoNotOptimize(manifest);
  }
}

// Keeps each run's CPU time per iteration (steadier than wall time on a shared machine) so the ratios can
// be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        nanoseconds_[run.benchmark_name()] = run.GetAdjustedCPUTime();
      }
    }
  }
  double time_of(const std::string& name) const {
    const auto found = nanoseconds_.find(name);
    return found == nanoseconds_.end() ? 0.0 : found->second;
  }

 private:
  std::map<std::string, double> nanoseconds_;
};

}  // namespace

int main(int argc, char** argv) {
  const auto keys = AssetTable().keys();
  for (const auto key : keys) {
    const std::string name(key);
    benchmark::RegisterBenchmark(("decode" + name).c_str(), decode, name);
    benchmark::RegisterBenchmark(("memcpy" + name).c_str(), copy_decoded, name);
    benchmark::RegisterBenchmark(("read_file" + name).c_str(), read_from_disk, name);
  }
  benchmark::RegisterBenchmark("window_icon", build_window_icon);
  benchmark::RegisterBenchmark("access_table", build_access_table);
  benchmark::RegisterBenchmark("build_manifest", build_whole_manifest);

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\n%-16s %12s %12s %12s %14s %14s\n", "asset", "decode cpu ns", "memcpy", "read",
              "decode/memcpy", "decode/read");
  for (const auto key : keys) {
    const std::string name(key);
    const double decoded = reporter.time_of("decode" + name);
    const double copied = reporter.time_of("memcpy" + name);
    const double read = reporter.time_of("read_file" + name);
    std::printf("%-16s %12.0f %12.0f %12.0f %14.1f %14.2f\n", name.c_str(), decoded, copied, read,
                copied > 0 ? decoded / copied : 0.0, read > 0 ? decoded / read : 0.0);
  }
  for (const char* name : {"window_icon", "access_table", "build_manifest"}) {
    std::printf("%s: %.0f cpu ns\n", name, reporter.time_of(name));
  }
  return 0;
}
