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
  exiting_ = true;
  destroy_all_windows();
  g_source_destroy(post_source_);
  g_source_unref(post_source_);
  tasks_.clear();
}

gboolean GtkHost::dispatch_posted(GSource* source, GSourceFunc, gpointer) {
  g_source_set_ready_time(source, -1);
  reinterpret_cast<PostSource*>(source)->host->tasks_.run_queued();
  return G_SOURCE_CONTINUE;
}

void GtkHost::post(std::function<void()> task) {
  if (tasks_.push(std::move(task))) g_source_set_ready_time(post_source_, 0);
}

// ---- The loop ----

Result<void> GtkHost::run(SetupHook setup) {
  if (running_) return fail("the event loop is already running");
  running_ = true;
  setup_ = std::move(setup);
  setup_error_.reset();
  g_idle_add_full(G_PRIORITY_DEFAULT, &GtkHost::run_setup, this, nullptr);
  gtk_main();
  running_ = false;
  setup_ = {};
  if (setup_error_) return std::unexpected(*std::exchange(setup_error_, std::nullopt));
  return {};
}

gboolean GtkHost::run_setup(gpointer self) {
  auto* host = static_cast<GtkHost*>(self);
  if (host->setup_) {
    if (auto ok = host->setup_(*host); !ok) {
      // A failed setup ends the loop at once: no exit event, the windows made so far go away.
      host->setup_error_ = ok.error();
      host->exiting_ = true;
      host->destroy_all_windows();
      host->exiting_ = false;
      gtk_main_quit();
    }
  }
  return G_SOURCE_REMOVE;
}

void GtkHost::quit() {
  if (!running_ || exiting_) return;
  deliver_exit_and_stop();
}

void GtkHost::deliver_exit_and_stop() {
  exiting_ = true;
  const auto handlers = exit_handlers_;
  for (const auto& handler : handlers) handler();
  destroy_all_windows();
  exiting_ = false;
  running_ = false;
  gtk_main_quit();
}

void GtkHost::destroy_all_windows() {
  // Windows destroyed here are not reported to window_destroyed (the windows drop their signals first).
  auto windows = std::move(windows_);
  windows_.clear();
  for (auto& window : windows) window->destroy();
}

void GtkHost::window_destroyed(GtkHostWindow& window) {
  const auto found =
      std::ranges::find_if(windows_, [&](const auto& owned) { return owned.get() == &window; });
  if (found == windows_.end()) return;
  std::unique_ptr<GtkHostWindow> gone = std::move(*found);
  windows_.erase(found);
  if (running_ && !exiting_ && windows_.empty()) deliver_exit_and_stop();
}

void GtkHost::add_exit_handler(std::function<void()> handler) {
  if (handler) exit_handlers_.push_back(std::move(handler));
}

// ---- Windows ----

Result<Window*> GtkHost::create_window(WindowOptions options) {
  if (options.label.empty()) return fail("a window needs a label");
  if (find_window(options.label) != nullptr)
    return fail("a window labelled " + options.label + " already exists");
  windows_.push_back(std::make_unique<GtkHostWindow>(*this, std::move(options)));
  GtkHostWindow& window = *windows_.back();
  const auto handlers = window_created_handlers_;
  for (const auto& handler : handlers) handler(window);
  return &window;
}

Window* GtkHost::find_window(std::string_view label) {
  const auto found =
      std::ranges::find_if(windows_, [&](const auto& window) { return window->label() == label; });
  return found == windows_.end() ? nullptr : found->get();
}

void GtkHost::add_window_created_handler(std::function<void(Window&)> handler) {
  if (handler) window_created_handlers_.push_back(std::move(handler));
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

// ---- Commands and local content ----

void GtkHost::set_access_check(AccessCheck check) {
  access_check_ = std::move(check);
}

void GtkHost::register_command(std::string name, CommandHandler handler) {
  commands_[std::move(name)] = std::move(handler);
}

void GtkHost::set_asset_provider(AssetProvider provider) {
  asset_provider_ = std::move(provider);
}

LocalContentOrigin GtkHost::local_content_origin() const {
  return LocalContentOrigin{.scheme = std::string(local_content_scheme), .host = ""};
}

std::string GtkHost::local_content_url(std::string_view path) const {
  std::string url = std::string(local_content_scheme) + "://" + std::string(local_content_host_name);
  if (path.empty() || path.front() != '/') url.push_back('/');
  url.append(path);
  return url;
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
