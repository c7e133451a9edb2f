#include "platform/common/content_process_recovery.h"

namespace corvan::host {

RecoveryStep ContentProcessRecovery::next(Clock::time_point now) {
  if (last_reload_ && now - *last_reload_ < recovery_window) {
    last_reload_.reset();
    return RecoveryStep::show_fallback;
  }
  last_reload_ = now;
  return RecoveryStep::reload;
}

}  // namespace corvan::host
