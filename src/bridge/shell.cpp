#include "bridge/shell.h"

#include <utility>

#include "bridge/page_event.h"
#include "single_instance/focus_main_window.h"

namespace corvan::bridge {
namespace {

// Whether the current thread holds a Shell lock now. Shell locks are never nested, so one flag is
// enough to notice a second acquisition.
thread_local bool holds_shell_lock = false;

}  // namespace

// A lock_guard that also notes when the thread already holds the other Shell lock.
class Shell::ScopedLock {
 public:
  ScopedLock(std::mutex& mutex, std::atomic<std::uint64_t>& nested)
      : lock_(mutex), was_holding_(holds_shell_lock) {
    if (was_holding_) nested.fetch_add(1);
    holds_shell_lock = true;
  }
  ~ScopedLock() { holds_shell_lock = was_holding_; }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  std::lock_guard<std::mutex> lock_;
  bool was_holding_;
};

bool Shell::page_ready() const {
  ScopedLock lock(page_ready_mutex_, nested_lock_acquisitions_);
  return page_ready_;
}

void Shell::set_page_ready(bool ready) {
  ScopedLock lock(page_ready_mutex_, nested_lock_acquisitions_);
  page_ready_ = ready;
}

void Shell::on_page_load(host::PageLoadPhase phase) {
  if (phase == host::PageLoadPhase::started) set_page_ready(false);
}

std::function<void(host::PageLoadPhase)> Shell::page_load_handler() {
  return [this](host::PageLoadPhase phase) { on_page_load(phase); };
}

void Shell::accept_auth_callback(const url::Url& url) {
  std::optional<AuthCallback> callback = parse_auth_callback(url);
  if (!callback) return;
  {
    ScopedLock lock(pending_mutex_, nested_lock_acquisitions_);
    pending_auth_callback_ = std::move(callback);
  }
  single_instance::focus_main_window(host_);
  deliver_auth_callback();
}

void Shell::deliver_auth_callback() {
  if (!page_ready()) return;
  ScopedLock lock(pending_mutex_, nested_lock_acquisitions_);
  std::optional<AuthCallback> callback = std::exchange(pending_auth_callback_, std::nullopt);
  // Raised while the slot is still locked, so two deliveries racing cannot reorder a newer callback
  // before an older one; emitting only queues a task and takes no Shell lock.
  if (callback) emit_page_event(host_, auth_callback_event, callback->to_json());
}

std::optional<AuthCallback> Shell::pending_auth_callback() const {
  ScopedLock lock(pending_mutex_, nested_lock_acquisitions_);
  return pending_auth_callback_;
}

}  // namespace corvan::bridge
