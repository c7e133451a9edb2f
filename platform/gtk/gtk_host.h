// The Linux host: a GTK 3 event loop and windows, WebKitGTK 4.1 webviews, the local content origin as
// the custom scheme "corvan-app" (served at corvan-app://localhost/...), and GIO for opening URLs.
#pragma once

#include <glib.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/command_dispatch.h"
#include "platform/common/task_queue.h"
#include "platform/gtk/gio_system_opener.h"
#include "platform/gtk/local_content_names.h"
#include "platform/host.h"

namespace corvan::host::gtk {

class GtkHostWindow;

class GtkHost final : public Host {
 public:
  // GTK must have been initialised on the calling thread, which becomes the main thread.
  GtkHost();
  ~GtkHost() override;
  GtkHost(const GtkHost&) = delete;
  GtkHost& operator=(const GtkHost&) = delete;

  Result<void> run(SetupHook setup) override;
  void quit() override;
  void add_exit_handler(std::function<void()> handler) override;
  void post(std::function<void()> task) override;
  Result<Window*> create_window(WindowOptions options) override;
  Window* find_window(std::string_view label) override;
  void add_window_created_handler(std::function<void(Window&)> handler) override;
  Result<std::vector<Monitor>> monitors() const override;
  void set_access_check(AccessCheck check) override;
  void register_command(std::string name, CommandHandler handler) override;
  void set_asset_provider(AssetProvider provider) override;
  LocalContentOrigin local_content_origin() const override;
  std::string local_content_url(std::string_view path) const override;
  SystemOpener& system_opener() override;
  Result<std::filesystem::path> local_data_folder() const override;
  Result<std::filesystem::path> cache_folder() const override;
  Result<std::filesystem::path> config_folder() const override;

  // ---- Used by the windows and webviews ----
  const AccessCheck& access_check() const { return access_check_; }
  const CommandRegistry& commands() const { return commands_; }
  const AssetProvider& asset_provider() const { return asset_provider_; }
  // A window's GTK window is being destroyed: forget it, and end the loop when it was the last one.
  void window_destroyed(GtkHostWindow& window);

 private:
  struct PostSource;
  static gboolean dispatch_posted(GSource* source, GSourceFunc, gpointer);
  static gboolean run_setup(gpointer self);
  void deliver_exit_and_stop();
  void destroy_all_windows();

  TaskQueue tasks_;
  GSource* post_source_ = nullptr;
  bool running_ = false;
  bool exiting_ = false;
  SetupHook setup_;
  std::optional<Error> setup_error_;
  std::vector<std::unique_ptr<GtkHostWindow>> windows_;
  std::vector<std::function<void()>> exit_handlers_;
  std::vector<std::function<void(Window&)>> window_created_handlers_;
  AccessCheck access_check_;
  CommandRegistry commands_;
  AssetProvider asset_provider_;
  GioSystemOpener opener_;
};

}  // namespace corvan::host::gtk
