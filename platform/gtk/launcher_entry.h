// The badge count as Linux docks read it: the com.canonical.Unity.LauncherEntry signal "Update" on the
// session bus (Ubuntu's dock, KDE Plasma, Dash to Dock, Plank). The window icon overlay stays; most
// docks show only this.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gtk/gobject_ptr.h"

namespace corvan::host::gtk {

inline constexpr std::string_view launcher_entry_interface = "com.canonical.Unity.LauncherEntry";

// The session bus address from the environment (DBUS_SESSION_BUS_ADDRESS, else the per-user bus socket
// $XDG_RUNTIME_DIR/bus), or none. Never GIO's autolaunch, which would start a bus of its own.
std::optional<std::string> session_bus_address();

class LauncherEntry {
 public:
  // desktop_id names the desktop entry docks know the application by ("<identifier>.desktop").
  explicit LauncherEntry(std::string_view desktop_id);
  LauncherEntry(const LauncherEntry&) = delete;
  LauncherEntry& operator=(const LauncherEntry&) = delete;

  // "application://<desktop_id>", the entry the signal is about.
  const std::string& app_uri() const { return app_uri_; }

  // Sends Update with count and count-visible (false for 0). Without a session bus it does nothing,
  // silently; the bus is looked for once, at the first count. Returns whether the signal was queued.
  bool publish(std::uint64_t count);

 private:
  GDBusConnection* connection();

  std::string app_uri_;
  std::string object_path_;
  GObjectPtr<GDBusConnection> connection_;
  bool connection_tried_ = false;
  // The count the docks last received; a page repeating its count sends no new signal.
  std::optional<std::uint64_t> published_;
};

}  // namespace corvan::host::gtk
