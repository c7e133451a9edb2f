#include "bridge/shell.h"

#include <utility>

#include "bridge/page_event.h"
#include "single_instance/focus_main_window.h"

namespace corvan::bridge {

bool Shell::page_ready() const {
  std::lock_guard lock(page_ready_mutex_);
  return page_ready_;
}

void Shell::set_page_ready(bool ready) {
  std::lock_guard lock(page_ready_mutex_);
  page_ready_ = ready;
}

void Shell::on_page_load(host::PageLoadPhase phase) {
  switch (phase) {
    case host::PageLoadPhase::started: {
      std::lock_guard lock(page_ready_mutex_);
      ready_before_load_ = std::exchange(page_ready_, false);
      return;
    }
    case host::PageLoadPhase::finished:
      return;
    case host::PageLoadPhase::abandoned: {
      bool ready = false;
      {
        std::lock_guard lock(page_ready_mutex_);
        // The document that stayed may also have said "ready" while the load was under way.
        page_ready_ = page_ready_ || ready_before_load_;
        ready = page_ready_;
      }
      if (ready) deliver_auth_callback();
      return;
    }
  }
}

std::function<void(host::PageLoadPhase)> Shell::page_load_handler() {
  return [this](host::PageLoadPhase phase) { on_page_load(phase); };
}

void Shell::accept_auth_callback(const url::Url& url) {
  std::optional<AuthCallback> callback = parse_auth_callback(url);
  if (!callback) return;
  {
    std::lock_guard lock(pending_mutex_);
    pending_auth_callback_ = std::move(callback);
  }
  single_instance::focus_main_window(host_);
  deliver_auth_callback();
}

void Shell::deliver_auth_callback() {
  if (!page_ready()) return;
  std::lock_guard lock(pending_mutex_);
  std::optional<AuthCallback> callback = std::exchange(pending_auth_callback_, std::nullopt);
  // Raised while the slot is still locked, so two deliveries racing cannot reorder a newer callback
  // before an older one; emitting only queues a task and takes no Shell lock.
  if (callback) emit_page_event(host_, auth_callback_event, callback->to_json());
}

std::optional<AuthCallback> Shell::pending_auth_callback() const {
  std::lock_guard lock(pending_mutex_);
  return pending_auth_callback_;
}

}  // namespace corvan::bridge
