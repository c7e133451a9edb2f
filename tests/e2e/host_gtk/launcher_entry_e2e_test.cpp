// The dock badge through the GTK host: the shell's badge path (bridge::set_badge_count on a GTK window)
// publishes com.canonical.Unity.LauncherEntry.Update on a private session bus started here, and a
// listener on a connection of its own records the signals. Without a bus the badge path still works
// and sends nothing. Every wait is for an event, with a generous limit.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bridge/badge.h"
#include "main_loop_wait.h"
#include "platform/gtk/gtk_host.h"
#include "platform/gtk/launcher_entry.h"
#include "x_session.h"

namespace corvan::host::e2e {
namespace {

using namespace std::chrono_literals;

XSession* session = nullptr;

constexpr std::string_view kApplicationId = "example.corvan.windows";
constexpr std::string_view kAppUri = "application://example.corvan.windows.desktop";

struct Update {
  std::string object_path;
  std::string app_uri;
  std::int64_t count = -1;
  bool count_visible = false;
  bool operator==(const Update&) const = default;
};

// A second connection to the test's bus that records every LauncherEntry Update broadcast on it.
class UpdateListener {
 public:
  UpdateListener() {
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        session->bus_address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (error != nullptr) {
      ADD_FAILURE() << "listener cannot connect: " << error->message;
      g_error_free(error);
      return;
    }
    subscription_ = g_dbus_connection_signal_subscribe(
        connection_, nullptr, std::string(gtk::launcher_entry_interface).c_str(), "Update", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
    // The match rule goes to the bus ahead of this call on the same connection: once the bus has
    // answered, it delivers every later Update here.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
        nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 60000, nullptr, &error);
    if (reply != nullptr) g_variant_unref(reply);
    if (error != nullptr) {
      ADD_FAILURE() << "bus did not answer: " << error->message;
      g_error_free(error);
    }
  }
  ~UpdateListener() {
    if (connection_ == nullptr) return;
    g_dbus_connection_signal_unsubscribe(connection_, subscription_);
    g_object_unref(connection_);
  }
  UpdateListener(const UpdateListener&) = delete;
  UpdateListener& operator=(const UpdateListener&) = delete;

  const std::vector<Update>& updates() const { return updates_; }

 private:
  static void on_signal(GDBusConnection*, const gchar*, const gchar* object_path, const gchar*, const gchar*,
                        GVariant* parameters, gpointer self) {
    Update update;
    update.object_path = object_path;
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv})"))) {
      ADD_FAILURE() << "Update has the type " << g_variant_get_type_string(parameters);
      return;
    }
    const gchar* uri = nullptr;
    GVariant* properties = nullptr;
    g_variant_get(parameters, "(&s@a{sv})", &uri, &properties);
    update.app_uri = uri;
    gint64 count = -1;
    gboolean visible = FALSE;
    if (!g_variant_lookup(properties, "count", "x", &count)) ADD_FAILURE() << "no int64 count";
    if (!g_variant_lookup(properties, "count-visible", "b", &visible)) ADD_FAILURE() << "no count-visible";
    g_variant_unref(properties);
    update.count = count;
    update.count_visible = visible != FALSE;
    static_cast<UpdateListener*>(self)->updates_.push_back(update);
  }

  GDBusConnection* connection_ = nullptr;
  guint subscription_ = 0;
  std::vector<Update> updates_;
};

class LauncherEntryE2E : public testing::Test {
 protected:
  Window* create_window(std::string_view application_id) {
    host_.reset();
    host_ = std::make_unique<gtk::GtkHost>();
    auto window = host_->create_window(
        {.label = "main", .title = "badge", .visible = false, .application_id = std::string(application_id)});
    EXPECT_TRUE(window) << (window ? "" : window.error().message);
    return window ? *window : nullptr;
  }
  std::unique_ptr<gtk::GtkHost> host_;
};

TEST_F(LauncherEntryE2E, TheBadgePathPublishesEveryCountForTheDesktopEntry) {
  ASSERT_TRUE(setenv("DBUS_SESSION_BUS_ADDRESS", session->bus_address().c_str(), 1) == 0);
  UpdateListener listener;
  Window* window = create_window(kApplicationId);
  ASSERT_NE(window, nullptr);
  const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
  for (const std::uint64_t count : {std::uint64_t{7}, std::uint64_t{0}, std::uint64_t{250}, huge})
    bridge::set_badge_count(*window, count);
  ASSERT_TRUE(wait_until([&] { return listener.updates().size() >= 4; }, 60s)) << listener.updates().size();
  const std::string path = "/com/canonical/unity/launcherentry/example_corvan_windows_desktop";
  const std::string uri(kAppUri);
  EXPECT_EQ(listener.updates(),
            (std::vector<Update>{{path, uri, 7, true},
                                 {path, uri, 0, false},
                                 {path, uri, 250, true},
                                 {path, uri, std::numeric_limits<std::int64_t>::max(), true}}));
}

TEST_F(LauncherEntryE2E, AWindowOfNoDesktopEntryPublishesNothing) {
  ASSERT_TRUE(setenv("DBUS_SESSION_BUS_ADDRESS", session->bus_address().c_str(), 1) == 0);
  UpdateListener listener;
  Window* plain = create_window("");
  ASSERT_NE(plain, nullptr);
  bridge::set_badge_count(*plain, 3);
  // An entry that does publish afterwards proves the bus was listened to: only its update arrives.
  gtk::LauncherEntry marker("marker.desktop");
  ASSERT_TRUE(marker.publish(1));
  ASSERT_TRUE(wait_until([&] { return !listener.updates().empty(); }, 60s));
  ASSERT_EQ(listener.updates().size(), 1u);
  EXPECT_EQ(listener.updates().front().app_uri, "application://marker.desktop");
}

TEST_F(LauncherEntryE2E, WithoutASessionBusTheBadgeStillWorksAndNothingIsSent) {
  const struct {
    const char* name;
    const char* address;  // DBUS_SESSION_BUS_ADDRESS; nullptr: unset (and no $XDG_RUNTIME_DIR/bus)
  } cases[] = {{"unset", nullptr}, {"nobody_listens", "unix:path=/nonexistent/corvan-test-bus"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.address == nullptr) {
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
      EXPECT_EQ(gtk::session_bus_address(), std::nullopt);
    } else {
      setenv("DBUS_SESSION_BUS_ADDRESS", c.address, 1);
    }
    gtk::LauncherEntry entry("example.corvan.windows.desktop");
    EXPECT_FALSE(entry.publish(5));
    EXPECT_FALSE(entry.publish(0));
    Window* window = create_window(kApplicationId);
    ASSERT_NE(window, nullptr);
    bridge::set_badge_count(*window, 5);
    EXPECT_TRUE(window->set_overlay_icon(std::nullopt));
  }
}

}  // namespace
}  // namespace corvan::host::e2e

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  corvan::host::e2e::XSession session;
  if (const auto failure = session.start()) {
    std::fprintf(stderr, "cannot start the X session: %s\n", failure->c_str());
    return 1;
  }
  if (const auto failure = session.start_session_bus()) {
    std::fprintf(stderr, "cannot start the session bus: %s\n", failure->c_str());
    return 1;
  }
  // No accessibility bridge: it would look for a bus of its own.
  setenv("NO_AT_BRIDGE", "1", 1);
  gtk_init(&argc, &argv);
  corvan::host::e2e::session = &session;
  return RUN_ALL_TESTS();
}
