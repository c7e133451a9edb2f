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
  // Some conditions are states outside the loop (a file the engine writes): a tick wakes the loop to
  // look at them again.
  const guint tick = g_timeout_add(
      50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  if (!expired) g_source_remove(timer);
  return done();
}

}  // namespace corvan::host::e2e
