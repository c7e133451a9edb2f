// Waiting for an event of the GLib main loop in a test, with a generous limit instead of a sleep.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

namespace corvan::host::e2e {

// Runs the main loop until `done` holds or the limit passes; returns whether it holds.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  bool expired = false;
  const guint timer = g_timeout_add(
      static_cast<guint>(limit.count()),
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  if (!expired) g_source_remove(timer);
  return done();
}

}  // namespace corvan::host::e2e
