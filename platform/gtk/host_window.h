// A GTK top-level window of the host, with at most one webview filling it. Its events, their
// de-duplication and its liveness are the window core's (window_core.h).
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/window_core.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/launcher_entry.h"
#include "platform/host.h"

namespace corvan::host::gtk {

class GtkHost;
class GtkHostWebview;

class GtkHostWindow final : public WindowCore {
 public:
  GtkHostWindow(GtkHost& host, WindowOptions options);
  // Destroys the GTK window if it still exists (without raising events).
  ~GtkHostWindow() override;
  GtkHostWindow(const GtkHostWindow&) = delete;
  GtkHostWindow& operator=(const GtkHostWindow&) = delete;

  Result<void> set_theme(Theme theme) override;
  Result<void> set_background_color(Rgba color) override;
  Result<void> set_overlay_icon(const std::optional<Image>& badge) override;
  void announce_badge_count(std::uint64_t count) override;
  Result<void> unminimize() override;
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> set_focus() override;
  Result<PhysicalSize> inner_size() const override;
  Result<void> set_inner_size(PhysicalSize size) override;
  Result<PhysicalPosition> outer_position() const override;
  Result<void> set_outer_position(PhysicalPosition position) override;
  Result<double> scale_factor() const override;
  Result<bool> is_maximized() const override;
  Result<void> maximize() override;
  Result<void> unmaximize() override;
  Result<bool> is_minimized() const override;
  Result<void> minimize() override;
  Result<bool> is_fullscreen() const override;
  Result<void> set_fullscreen(bool fullscreen) override;
  Result<bool> is_decorated() const override;
  Result<void> set_decorated(bool decorated) override;
  Result<bool> is_visible() const override;
  void close() override;

  GtkWindow* gtk_window() const { return GTK_WINDOW(window_.get()); }

 protected:
  Result<Webview*> open_webview(WebviewOptions options) override;
  Webview* current_webview() override;
  void destroy_native() override;

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) noexcept;
  static void on_destroy(GtkWidget*, gpointer self) noexcept;
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) noexcept;
  static gboolean on_position_settled(gpointer self) noexcept;
  static gboolean on_icon_idle(gpointer self) noexcept;
  // Connected swapped (the window comes first, the signal's own arguments are not needed).
  static void on_theme_overwritten(gpointer self) noexcept;

  int gtk_scale() const;
  Result<void> apply_theme_variant();
  Result<void> apply_icon();
  void cancel_pending_icon();
  void disconnect_signals();
  void check_position_when_settled();
  void run_pending_position_check();

  GtkHost& host_;
  GObjectPtr<GtkWidget> window_;
  GObjectPtr<GtkCssProvider> background_style_;
  GObjectPtr<GtkSettings> settings_;
  Theme theme_;
  std::optional<Image> icon_;
  std::optional<Image> badge_;                   // the badge wanted
  std::optional<Image> shown_badge_;             // the badge drawn into the icon the window has now
  std::optional<LauncherEntry> launcher_entry_;  // the dock's badge, for a window of a desktop entry
  std::unique_ptr<GtkHostWebview> webview_;
  guint position_check_ = 0;  // the pending idle source of check_position_when_settled, or 0
  guint icon_update_ = 0;     // the pending idle source that draws badge_ into the icon, or 0
  bool native_gone_ = false;  // the GTK window has been destroyed
};

}  // namespace corvan::host::gtk
