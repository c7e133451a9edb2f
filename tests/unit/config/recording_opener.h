// A system opener that records every URL handed to it instead of opening anything.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace corvan::config::testing {

class RecordingOpener final : public host::SystemOpener {
 public:
  void open_url(std::string_view url) override {
    std::lock_guard lock(mutex_);
    opened_.emplace_back(url);
  }

  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
};

}  // namespace corvan::config::testing
