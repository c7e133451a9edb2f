// The progress throttle: first chunk always, then at most one report per interval, by a given clock.
#include "updater/download_progress.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvan::updater {
namespace {

using namespace std::chrono_literals;
using Clock = DownloadProgress::Clock;

struct Arrival {
  Clock::duration at;  // since the start of the download
  std::size_t length;
};

std::vector<std::optional<double>> reports(const std::vector<Arrival>& arrivals,
                                           std::optional<std::uint64_t> announced) {
  const Clock::time_point start = Clock::time_point{} + 10h;
  DownloadProgress progress(start);
  std::vector<std::optional<double>> result;
  for (const Arrival& arrival : arrivals)
    result.push_back(progress.add_chunk(arrival.length, announced, start + arrival.at));
  return result;
}

TEST(DownloadProgressThrottle, FirstChunkIsAlwaysReported) {
  EXPECT_EQ(reports({{0ms, 10}}, 100), (std::vector<std::optional<double>>{0.1}));
}

TEST(DownloadProgressThrottle, LaterChunksAtMostOncePerInterval) {
  const auto got = reports({{0ms, 10}, {100ms, 10}, {249ms, 10}, {250ms, 10}, {499ms, 10}, {500ms, 10}}, 100);
  EXPECT_EQ(got,
            (std::vector<std::optional<double>>{0.1, std::nullopt, std::nullopt, 0.4, std::nullopt, 0.6}));
}

TEST(DownloadProgressThrottle, TheIntervalCountsFromTheLastReportNotFromTheStart) {
  const auto got = reports({{0ms, 1}, {300ms, 1}, {520ms, 1}, {550ms, 1}}, 4);
  EXPECT_EQ(got, (std::vector<std::optional<double>>{0.25, 0.5, std::nullopt, 1.0}));
}

TEST(DownloadProgressThrottle, CountsEveryChunkEvenUnreported) {
  DownloadProgress progress(Clock::time_point{} + 1h);
  for (int i = 0; i < 5; ++i) progress.add_chunk(7, std::nullopt, Clock::time_point{} + 1h);
  EXPECT_EQ(progress.received(), 35u);
}

TEST(DownloadProgressThrottle, ClockAtItsEpochStillReportsTheFirstChunk) {
  DownloadProgress progress(Clock::time_point{});
  EXPECT_EQ(progress.add_chunk(1, 2, Clock::time_point{}), 0.5);
}

}  // namespace
}  // namespace corvan::updater
