#include "platform/gtk/gio_system_opener.h"

#include <gio/gio.h>

#include <string>

namespace corvan::host::gtk {

namespace {

void drop_launch_result(GObject*, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri_finish(result, &error)) g_clear_error(&error);
}

}  // namespace

void GioSystemOpener::open_url(std::string_view url) {
  const std::string text(url);
  if (text.empty() || text.find('\0') != std::string::npos) return;
  g_app_info_launch_default_for_uri_async(text.c_str(), nullptr, nullptr, drop_launch_result, nullptr);
}

}  // namespace corvan::host::gtk
