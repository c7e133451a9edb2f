#include "platform/gtk/gtk_host.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <utility>

#include "platform/common/user_folders.h"
#include "platform/gtk/host_window.h"

namespace corvan::host::gtk {

// The main-loop source that runs posted tasks. Any thread wakes it with g_source_set_ready_time, which
// GLib allows from any thread; it then runs on the main loop.
struct GtkHost::PostSource {
  GSource source;
  GtkHost* host;
};

GtkHost::GtkHost() {
  static GSourceFuncs post_source_funcs{nullptr, nullptr, &GtkHost::dispatch_posted,
                                        nullptr, nullptr, nullptr};
  post_source_ = g_source_new(&post_source_funcs, sizeof(PostSource));
  reinterpret_cast<PostSource*>(post_source_)->host = this;
  g_source_set_ready_time(post_source_, -1);
  g_source_attach(post_source_, nullptr);
}

GtkHost::~GtkHost() {
  destroy_all_windows();
  g_source_destroy(post_source_);
  g_source_unref(post_source_);
}

gboolean GtkHost::dispatch_posted(GSource* source, GSourceFunc, gpointer) {
  g_source_set_ready_time(source, -1);
  reinterpret_cast<PostSource*>(source)->host->run_pending();
  return G_SOURCE_CONTINUE;
}

// GLib allows g_source_set_ready_time from any thread; the source then runs on the main loop.
void GtkHost::wake_loop() {
  g_source_set_ready_time(post_source_, 0);
}

Result<void> GtkHost::run_loop() {
  gtk_main();
  return {};
}

void GtkHost::stop_loop() {
  gtk_main_quit();
}

Result<std::unique_ptr<WindowCore>> GtkHost::open_window(WindowOptions options) {
  return std::make_unique<GtkHostWindow>(*this, std::move(options));
}

Result<std::vector<Monitor>> GtkHost::monitors() const {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return fail("no display");
  std::vector<Monitor> monitors;
  const int count = gdk_display_get_n_monitors(display);
  for (int index = 0; index < count; ++index) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, index);
    if (monitor == nullptr) continue;
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    const char* model = gdk_monitor_get_model(monitor);
    monitors.push_back(Monitor{.name = model != nullptr ? model : "",
                               .position = {area.x * scale, area.y * scale},
                               .size = {static_cast<std::uint32_t>(std::max(area.width, 0) * scale),
                                        static_cast<std::uint32_t>(std::max(area.height, 0) * scale)},
                               .scale_factor = static_cast<double>(scale)});
  }
  return monitors;
}

// ---- Local content, opener and folders ----

LocalContentOrigin GtkHost::local_content_origin() const {
  return LocalContentOrigin{.scheme = std::string(local_content_scheme), .host = ""};
}

SystemOpener& GtkHost::system_opener() {
  return opener_;
}

Result<std::filesystem::path> GtkHost::local_data_folder() const {
  return xdg_folder(process_environment(), "XDG_DATA_HOME", ".local/share");
}

Result<std::filesystem::path> GtkHost::cache_folder() const {
  return xdg_folder(process_environment(), "XDG_CACHE_HOME", ".cache");
}

Result<std::filesystem::path> GtkHost::config_folder() const {
  return xdg_folder(process_environment(), "XDG_CONFIG_HOME", ".config");
}

}  // namespace corvan::host::gtk

namespace corvan::host {

Result<std::unique_ptr<Host>> create_host() {
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open a display for the window system");
  return std::make_unique<gtk::GtkHost>();
}

}  // namespace corvan::host
