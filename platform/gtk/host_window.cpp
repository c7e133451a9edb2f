#include "platform/gtk/host_window.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "platform/common/overlay_icon.h"
#include "platform/gtk/gtk_host.h"
#include "platform/gtk/host_webview.h"
#include "platform/gtk/pixbuf.h"
#include "support/try.h"

namespace corvan::host::gtk {

namespace {

int to_logical(std::int64_t physical, int scale) {
  return static_cast<int>(std::lround(static_cast<double>(physical) / std::max(scale, 1)));
}

std::uint32_t size_to_physical(int logical, int scale) {
  return static_cast<std::uint32_t>(std::max(logical, 0)) * static_cast<std::uint32_t>(std::max(scale, 1));
}

// The CSS that paints the window's background; the alpha is written with a '.' whatever the locale.
std::string background_css(Rgba color) {
  std::array<char, G_ASCII_DTOSTR_BUF_SIZE> alpha{};
  g_ascii_formatd(alpha.data(), alpha.size(), "%.4f", color.alpha / 255.0);
  return "window { background-color: rgba(" + std::to_string(color.red) + "," + std::to_string(color.green) +
         "," + std::to_string(color.blue) + "," + alpha.data() + "); background-image: none; }";
}

}  // namespace

GtkHostWindow::GtkHostWindow(GtkHost& host, WindowOptions options)
    : WindowCore(host, options.label),
      host_(host),
      window_(retain(gtk_window_new(GTK_WINDOW_TOPLEVEL))),
      background_style_(adopt(gtk_css_provider_new())),
      theme_(options.theme),
      icon_(std::move(options.icon)) {
  if (!options.application_id.empty()) launcher_entry_.emplace(options.application_id + ".desktop");
  GtkWindow* window = gtk_window();
  gtk_window_set_title(window, options.title.c_str());
  gtk_window_set_default_size(window, std::max<int>(1, static_cast<int>(options.inner_size.width)),
                              std::max<int>(1, static_cast<int>(options.inner_size.height)));
  if (options.min_inner_size) {
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(options.min_inner_size->width);
    geometry.min_height = static_cast<int>(options.min_inner_size->height);
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (options.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_.get()),
                                 GTK_STYLE_PROVIDER(background_style_.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  (void)set_background_color(options.background);
  (void)apply_icon();

  g_signal_connect(window_.get(), "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_.get(), "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_.get(), "configure-event", G_CALLBACK(on_configure), this);
  // GTK writes its own theme variant (from the process-wide dark preference) when it realises or
  // maps a window and whenever that preference changes; ours is written after each of those.
  for (const char* signal : {"realize", "map"}) {
    g_signal_connect_data(window_.get(), signal, G_CALLBACK(on_theme_overwritten), this, nullptr,
                          static_cast<GConnectFlags>(G_CONNECT_AFTER | G_CONNECT_SWAPPED));
  }
  settings_ = retain(gtk_widget_get_settings(window_.get()));
  g_signal_connect_swapped(settings_.get(), "notify::gtk-application-prefer-dark-theme",
                           G_CALLBACK(on_theme_overwritten), this);

  gtk_window_set_focus_on_map(window, options.focused ? TRUE : FALSE);
  if (options.visible) {
    gtk_widget_show(window_.get());
    if (options.focused) gtk_window_present(window);
  }
}

GtkHostWindow::~GtkHostWindow() {
  destroy_native();
}

void GtkHostWindow::disconnect_signals() {
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  // The settings object is shared by the whole process and outlives this window.
  if (settings_) g_signal_handlers_disconnect_by_data(settings_.get(), this);
  if (position_check_ != 0) {
    g_source_remove(position_check_);
    position_check_ = 0;
  }
  cancel_pending_icon();
}

void GtkHostWindow::destroy_native() {
  webview_.reset();
  if (native_gone_) return;
  disconnect_signals();
  native_gone_ = true;
  gtk_widget_destroy(window_.get());
}

int GtkHostWindow::gtk_scale() const {
  return std::max(1, gtk_widget_get_scale_factor(window_.get()));
}

// ---- Appearance ----

Result<void> GtkHostWindow::apply_theme_variant() {
  GdkWindow* surface = gtk_widget_get_window(window_.get());
  if (surface == nullptr) return {};  // written when the window is realised
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_WINDOW(surface)) {
    gdk_x11_window_set_theme_variant(surface, const_cast<char*>(theme_ == Theme::dark ? "dark" : "light"));
    return {};
  }
#endif
  return fail("this window system has no per-window theme");
}

Result<void> GtkHostWindow::set_theme(Theme theme) {
  if (auto ok = alive(); !ok) return ok;
  theme_ = theme;
  return apply_theme_variant();
}

Result<void> GtkHostWindow::set_background_color(Rgba color) {
  if (auto ok = alive(); !ok) return ok;
  GError* error = nullptr;
  const std::string css = background_css(color);
  if (!gtk_css_provider_load_from_data(background_style_.get(), css.c_str(), static_cast<gssize>(css.size()),
                                       &error)) {
    std::string message = error != nullptr ? error->message : "invalid style";
    g_clear_error(&error);
    return fail("cannot set the window background: " + message);
  }
  return {};
}

// Draws the wanted badge into the icon now; a pending redraw is no longer needed.
Result<void> GtkHostWindow::apply_icon() {
  cancel_pending_icon();
  std::optional<Image> shown = icon_;
  if (badge_) {
    auto composed = TRY(compose_overlay_icon(icon_, *badge_));
    shown = std::move(composed);
  }
  if (!shown) {
    gtk_window_set_icon(gtk_window(), nullptr);
  } else {
    auto pixbuf = TRY(pixbuf_from_image(*shown));
    gtk_window_set_icon(gtk_window(), pixbuf.get());
  }
  shown_badge_ = badge_;
  return {};
}

void GtkHostWindow::cancel_pending_icon() {
  if (icon_update_ == 0) return;
  g_source_remove(icon_update_);
  icon_update_ = 0;
}

// A page may send badge counts far faster than the icon can be drawn (composing and handing a new
// icon to the window system for each). The badge is checked and recorded at once, and the icon is
// drawn once the loop has nothing more pressing to do, with the latest badge; a badge equal to the
// one shown needs no drawing at all.
Result<void> GtkHostWindow::set_overlay_icon(const std::optional<Image>& badge) {
  if (auto ok = alive(); !ok) return ok;
  if (badge && !is_well_formed(*badge)) return fail("badge image is not well formed");
  if (icon_ && !is_well_formed(*icon_)) return fail("window icon is not well formed");
  badge_ = badge;
  if (badge_ == shown_badge_) {
    cancel_pending_icon();
  } else if (icon_update_ == 0) {
    icon_update_ = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, on_icon_idle, this, nullptr);
  }
  return {};
}

void GtkHostWindow::announce_badge_count(std::uint64_t count) {
  if (launcher_entry_) (void)launcher_entry_->publish(count);
}

gboolean GtkHostWindow::on_icon_idle(gpointer self) noexcept {
  auto* window = static_cast<GtkHostWindow*>(self);
  window->icon_update_ = 0;
  (void)window->apply_icon();
  return G_SOURCE_REMOVE;
}

// ---- Bringing forward ----

Result<void> GtkHostWindow::unminimize() {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_deiconify(gtk_window());
  return {};
}

Result<void> GtkHostWindow::show() {
  if (auto ok = alive(); !ok) return ok;
  gtk_widget_show(window_.get());
  return {};
}

Result<void> GtkHostWindow::hide() {
  if (auto ok = alive(); !ok) return ok;
  gtk_widget_hide(window_.get());
  return {};
}

Result<void> GtkHostWindow::set_focus() {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_present(gtk_window());
  return {};
}

// ---- Placement ----

Result<PhysicalSize> GtkHostWindow::inner_size() const {
  TRY(alive());
  int width = 0, height = 0;
  gtk_window_get_size(gtk_window(), &width, &height);
  return PhysicalSize{size_to_physical(width, gtk_scale()), size_to_physical(height, gtk_scale())};
}

Result<void> GtkHostWindow::set_inner_size(PhysicalSize size) {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_resize(gtk_window(), std::max(1, to_logical(size.width, gtk_scale())),
                    std::max(1, to_logical(size.height, gtk_scale())));
  return {};
}

#ifdef GDK_WINDOWING_X11
namespace {

// The frame's top-left corner as the X server has it now, for the window's moves: the frame is the
// window's ancestor that is a child of the root window (the window itself when no window manager has
// reparented it). GTK's own answer subtracts the frame extents the window manager announces in a
// property, which it updates apart from the frame, so right after a change of the frame (a maximise
// drops the border) it can name a place the frame never had. X coordinates are physical pixels.
std::optional<PhysicalPosition> x11_frame_position(GdkWindow* surface) {
  GdkDisplay* gdk_display = gdk_window_get_display(surface);
  Display* display = GDK_WINDOW_XDISPLAY(surface);
  gdk_x11_display_error_trap_push(gdk_display);
  ::Window current = GDK_WINDOW_XID(surface);
  ::Window root = 0;
  bool found = true;
  for (;;) {
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, current, &root, &parent, &children, &count) == 0) {
      found = false;
      break;
    }
    if (children != nullptr) XFree(children);
    if (parent == root || parent == 0) break;
    current = parent;
  }
  int x = 0, y = 0;
  ::Window child = 0;
  if (found && XTranslateCoordinates(display, current, root, 0, 0, &x, &y, &child) == 0) found = false;
  if (gdk_x11_display_error_trap_pop(gdk_display) != 0 || !found) return std::nullopt;
  return PhysicalPosition{x, y};
}

}  // namespace
#endif

Result<PhysicalPosition> GtkHostWindow::outer_position() const {
  TRY(alive());
  int x = 0, y = 0;
  gtk_window_get_position(gtk_window(), &x, &y);
  return PhysicalPosition{x * gtk_scale(), y * gtk_scale()};
}

Result<void> GtkHostWindow::set_outer_position(PhysicalPosition position) {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_move(gtk_window(), to_logical(position.x, gtk_scale()), to_logical(position.y, gtk_scale()));
  return {};
}

Result<double> GtkHostWindow::scale_factor() const {
  TRY(alive());
  return static_cast<double>(gtk_scale());
}

Result<bool> GtkHostWindow::is_maximized() const {
  TRY(alive());
  return gtk_window_is_maximized(gtk_window()) != FALSE;
}

Result<void> GtkHostWindow::maximize() {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_maximize(gtk_window());
  return {};
}

Result<void> GtkHostWindow::unmaximize() {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_unmaximize(gtk_window());
  return {};
}

Result<bool> GtkHostWindow::is_minimized() const {
  TRY(alive());
  GdkWindow* surface = gtk_widget_get_window(window_.get());
  return surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Result<void> GtkHostWindow::minimize() {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_iconify(gtk_window());
  return {};
}

Result<bool> GtkHostWindow::is_fullscreen() const {
  TRY(alive());
  GdkWindow* surface = gtk_widget_get_window(window_.get());
  return surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

Result<void> GtkHostWindow::set_fullscreen(bool fullscreen) {
  if (auto ok = alive(); !ok) return ok;
  if (fullscreen) {
    gtk_window_fullscreen(gtk_window());
  } else {
    gtk_window_unfullscreen(gtk_window());
  }
  return {};
}

Result<bool> GtkHostWindow::is_decorated() const {
  TRY(alive());
  return gtk_window_get_decorated(gtk_window()) != FALSE;
}

Result<void> GtkHostWindow::set_decorated(bool decorated) {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_set_decorated(gtk_window(), decorated ? TRUE : FALSE);
  return {};
}

Result<bool> GtkHostWindow::is_visible() const {
  TRY(alive());
  return gtk_widget_get_visible(window_.get()) != FALSE;
}

// ---- Events and lifetime ----

void GtkHostWindow::close() {
  if (destroyed()) return;
  gtk_window_close(gtk_window());
}

gboolean GtkHostWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) noexcept {
  auto* window = static_cast<GtkHostWindow*>(self);
  window->run_pending_position_check();
  window->report_close_requested();
  return FALSE;  // never vetoed: GTK destroys the window next
}

void GtkHostWindow::on_destroy(GtkWidget*, gpointer self) noexcept {
  auto* window = static_cast<GtkHostWindow*>(self);
  window->webview_.reset();
  window->disconnect_signals();
  window->native_gone_ = true;
  window->report_destroyed();  // deletes the window: nothing may follow
}

// A window's move shows in its configure events, and a window manager that changes the frame as well
// (maximising drops the border) sends several of them. The position is read once the events that have
// arrived are handled: the check's priority puts it after every pending event, but before GTK's own
// layout and drawing, which may keep the loop busy for a while. A close request takes a pending check
// first, so that a move is seen before the close.
void GtkHostWindow::check_position_when_settled() {
  if (position_check_ == 0) {
    position_check_ = g_idle_add_full(G_PRIORITY_HIGH_IDLE, on_position_settled, this, nullptr);
  }
}

void GtkHostWindow::run_pending_position_check() {
  if (position_check_ == 0) return;
  g_source_remove(position_check_);
  on_position_settled(this);
}

gboolean GtkHostWindow::on_position_settled(gpointer self) noexcept {
  auto* window = static_cast<GtkHostWindow*>(self);
  window->position_check_ = 0;
  std::optional<PhysicalPosition> position;
#ifdef GDK_WINDOWING_X11
  GdkWindow* surface = gtk_widget_get_window(window->window_.get());
  if (surface != nullptr && GDK_IS_X11_WINDOW(surface)) position = x11_frame_position(surface);
#endif
  if (!position) {
    if (auto current = window->outer_position()) position = *current;
  }
  if (position) window->report_moved(*position);
  return G_SOURCE_REMOVE;
}

gboolean GtkHostWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) noexcept {
  auto* window = static_cast<GtkHostWindow*>(self);
  window->check_position_when_settled();
  if (const auto size = window->inner_size()) window->report_resized(*size);
  return FALSE;
}

void GtkHostWindow::on_theme_overwritten(gpointer self) noexcept {
  (void)static_cast<GtkHostWindow*>(self)->apply_theme_variant();
}

Result<Webview*> GtkHostWindow::open_webview(WebviewOptions options) {
  auto webview = TRY(GtkHostWebview::create(host_, *this, std::move(options)));
  webview_ = std::move(webview);
  gtk_container_add(GTK_CONTAINER(window_.get()), webview_->widget());
  gtk_widget_show(webview_->widget());
  webview_->load_first_url();
  return webview_.get();
}

Webview* GtkHostWindow::current_webview() {
  return webview_.get();
}

}  // namespace corvan::host::gtk
