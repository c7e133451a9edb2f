#include "platform/gtk/launcher_entry.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <system_error>

namespace corvan::host::gtk {
namespace {

constexpr std::string_view kObjectPathPrefix = "/com/canonical/unity/launcherentry/";

// An object path element allows only [A-Za-z0-9_]; everything else of the desktop id becomes '_'.
std::string object_path_for(std::string_view desktop_id) {
  std::string path(kObjectPathPrefix);
  for (const char c : desktop_id) {
    const bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    path.push_back(allowed ? c : '_');
  }
  if (desktop_id.empty()) path.push_back('_');
  return path;
}

}  // namespace

std::optional<std::string> session_bus_address() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return std::string(address);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return std::nullopt;
  const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
  std::error_code error;
  if (!std::filesystem::is_socket(socket, error)) return std::nullopt;
  return "unix:path=" + socket.string();
}

LauncherEntry::LauncherEntry(std::string_view desktop_id)
    : app_uri_("application://" + std::string(desktop_id)), object_path_(object_path_for(desktop_id)) {}

GDBusConnection* LauncherEntry::connection() {
  if (connection_tried_) return connection_.get();
  connection_tried_ = true;
  const auto address = session_bus_address();
  if (!address) return nullptr;
  GError* error = nullptr;
  connection_ = adopt(g_dbus_connection_new_for_address_sync(
      address->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error));
  // No bus to be had: the badge stays on the window icon only.
  if (error != nullptr) g_error_free(error);
  if (connection_) g_dbus_connection_set_exit_on_close(connection_.get(), FALSE);
  return connection_.get();
}

bool LauncherEntry::publish(std::uint64_t count) {
  GDBusConnection* bus = connection();
  if (bus == nullptr) return false;
  if (published_ == count) return true;
  // The signal's count is a signed 64-bit number; larger counts are shown as its maximum.
  const auto shown = static_cast<gint64>(std::min<std::uint64_t>(count, std::numeric_limits<gint64>::max()));
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(shown));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count > 0));
  GVariant* parameters = g_variant_new("(sa{sv})", app_uri_.c_str(), &properties);
  const std::string interface(launcher_entry_interface);
  if (g_dbus_connection_emit_signal(bus, nullptr, object_path_.c_str(), interface.c_str(), "Update",
                                    parameters, nullptr) == FALSE) {
    return false;
  }
  published_ = count;
  return true;
}

}  // namespace corvan::host::gtk
