#include "updater/download_progress.h"

#include "updater/update_status.h"

namespace corvan::updater {

DownloadProgress::DownloadProgress(Clock::time_point start, Clock::duration interval)
    : interval_(interval), last_report_(start - interval) {}

std::optional<double> DownloadProgress::add_chunk(std::size_t chunk_length,
                                                  std::optional<std::uint64_t> announced_length,
                                                  Clock::time_point now) {
  received_ += chunk_length;
  if (now - last_report_ < interval_) return std::nullopt;
  last_report_ = now;
  return download_progress(received_, announced_length);
}

}  // namespace corvan::updater
