// How often a download reports its progress: the first chunk always, later chunks at most once per
// interval, and nothing at the end (the "ready" status follows instead).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace corvan::updater {

inline constexpr std::chrono::milliseconds progress_report_interval{250};

class DownloadProgress {
 public:
  using Clock = std::chrono::steady_clock;

  // The last report counts as made one interval before `start`, so the first chunk is reported.
  explicit DownloadProgress(Clock::time_point start, Clock::duration interval = progress_report_interval);

  // Counts the chunk. When at least one interval has passed since the last report, that report time
  // becomes `now` and the progress to report is returned (see download_progress).
  std::optional<double> add_chunk(std::size_t chunk_length, std::optional<std::uint64_t> announced_length,
                                  Clock::time_point now);

  std::uint64_t received() const { return received_; }

 private:
  Clock::duration interval_;
  Clock::time_point last_report_;
  std::uint64_t received_ = 0;
};

}  // namespace corvan::updater
