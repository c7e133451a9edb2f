// What a host does when the web content process of its page is lost: the first loss loads the page
// again; a second loss within the recovery window after that reload shows the fallback page instead,
// so a page that takes the process down cannot make the window loop.
#pragma once

#include <chrono>
#include <optional>

namespace corvan::host {

enum class RecoveryStep { reload, show_fallback };

class ContentProcessRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto recovery_window = std::chrono::seconds(10);

  // The step for a loss at `now`. After a fallback the next loss reloads again.
  RecoveryStep next(Clock::time_point now);

 private:
  std::optional<Clock::time_point> last_reload_;
};

}  // namespace corvan::host
