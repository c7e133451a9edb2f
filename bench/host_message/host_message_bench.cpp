// host_message on the fake host, and page events from a worker thread to the main loop, each beside a
// peer measured in the same run:
//
//   badge / theme message   decode, page check and dispatch of one message as the host hands it over
//                           (already parsed), through the host's command dispatch
//     peer: reading the same message text with nlohmann::json::parse (what the host does before)
//   page event latency      emit_page_event on a worker thread until the script was handed to the
//                           webview by the main loop (the fake host's post queue, drained by this thread)
//     peer: a bare Host::post of an empty task, same threads and wake-ups
//
// The ratios are printed after the table. Median figures:
//   host_message_bench --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <semaphore>
#include <string>
#include <thread>

#include "bridge/host_message.h"
#include "bridge/page_event.h"
#include "host_message_world.h"
#include "platform/fake/fake_host.h"

namespace {

using nlohmann::json;

constexpr const char* kBadgeMessage = R"({"kind":"badge","payload":{"count":3}})";
constexpr const char* kThemeMessage = R"({"kind":"theme","payload":{"color":"#0b0c18"}})";
// The fake records every call; clearing now and then keeps memory flat without timing each clear.
constexpr int kClearEvery = 256;

using World = corvan::bridge::testing::HostMessageWorld;

void run_message(benchmark::State& state, const char* text) {
  World world;
  const json args = json::parse(text);
  int since_clear = 0;
  for (auto _ : state) {
    auto reply = world.webview->invoke(corvan::bridge::host_message_command, args);
    benchmark::DoNotOptimize(reply);
    if (++since_clear == kClearEvery) {
      world.main->clear_calls();
      world.webview->clear_calls();
      since_clear = 0;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_BadgeMessage(benchmark::State& state) {
  run_message(state, kBadgeMessage);
}
void BM_ThemeMessage(benchmark::State& state) {
  run_message(state, kThemeMessage);
}

void BM_JsonParseOfMessage(benchmark::State& state) {
  for (auto _ : state) {
    json parsed = json::parse(kBadgeMessage);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetItemsProcessed(state.iterations());
}

// A worker thread that runs one action each time it is released.
class Worker {
 public:
  explicit Worker(std::function<void()> action)
      : action_(std::move(action)), thread_([this] {
          for (;;) {
            go_.acquire();
            if (quit_.load()) return;
            action_();
          }
        }) {}
  ~Worker() {
    quit_.store(true);
    go_.release();
    thread_.join();
  }
  void release() { go_.release(); }

 private:
  std::function<void()> action_;
  std::binary_semaphore go_{0};
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

// Each iteration: release the worker, then run the main loop until the worker's task has run.
void round_trips(benchmark::State& state, World& world, Worker& worker,
                 const std::function<bool()>& arrived) {
  for (auto _ : state) {
    worker.release();
    while (!arrived()) world.host.wait_and_run_posted(std::chrono::seconds(5));
  }
}

void BM_PageEventLatency(benchmark::State& state) {
  World world;
  const json detail = {
      {"currentBuild", 10000}, {"currentVersion", "1.0.0"}, {"state", "checking"}, {"userInitiated", false}};
  Worker worker(
      [&] { corvan::bridge::emit_page_event(world.host, corvan::bridge::app_update_event, detail); });
  std::size_t expected = 0;
  round_trips(state, world, worker, [&] {
    if (world.webview->evaluated_scripts().size() <= expected) return false;
    if (world.webview->evaluated_scripts().size() >= kClearEvery) {
      world.webview->clear_calls();
      expected = 0;
      return true;
    }
    expected = world.webview->evaluated_scripts().size();
    return true;
  });
}

void BM_PostRoundTrip(benchmark::State& state) {
  World world;
  std::size_t ran = 0;  // written by the posted task, on this (the main) thread
  std::size_t seen = 0;
  Worker worker([&] { world.host.post([&ran] { ++ran; }); });
  round_trips(state, world, worker, [&] {
    if (ran == seen) return false;
    seen = ran;
    return true;
  });
}

BENCHMARK(BM_BadgeMessage);
BENCHMARK(BM_ThemeMessage);
BENCHMARK(BM_JsonParseOfMessage);
BENCHMARK(BM_PageEventLatency)->UseRealTime();
BENCHMARK(BM_PostRoundTrip)->UseRealTime();

// Keeps each benchmark's time per iteration (the median when repetitions are asked for) for the ratios:
// CPU time for the single-threaded message work, wall-clock time for the cross-thread latencies.
class RatioReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool aggregate = run.run_type == Run::RT_Aggregate;
      if (aggregate && run.aggregate_name != "median") continue;
      const std::string name = run.run_name.function_name;
      if (!aggregate && times_.contains(name)) continue;  // without aggregates, keep the first
      times_[name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
    }
  }
  void print_ratio(const char* subject, const char* peer, bool cpu_time) const {
    const auto s = times_.find(subject);
    const auto p = times_.find(peer);
    if (s == times_.end() || p == times_.end()) return;
    const double subject_time = cpu_time ? s->second.cpu : s->second.real;
    const double peer_time = cpu_time ? p->second.cpu : p->second.real;
    if (peer_time <= 0) return;
    std::printf("%s / %s = %.2f (%s time: %.0f ns / %.0f ns)\n", subject, peer, subject_time / peer_time,
                cpu_time ? "CPU" : "wall-clock", subject_time, peer_time);
  }

 private:
  struct Times {
    double real = 0;
    double cpu = 0;
  };
  std::map<std::string, Times> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\n");
  reporter.print_ratio("BM_BadgeMessage", "BM_JsonParseOfMessage", true);
  reporter.print_ratio("BM_ThemeMessage", "BM_JsonParseOfMessage", true);
  reporter.print_ratio("BM_PageEventLatency", "BM_PostRoundTrip", false);
  return 0;
}
