// The Linux host: a GTK 3 event loop and windows, WebKitGTK 4.1 webviews, the local content origin as
// the custom scheme "corvan-app" (served at corvan-app://localhost/...), and GIO for opening URLs. The
// lifecycle, the window registry and the commands are the host core's (host_core.h); this is the GTK
// loop under it.
#pragma once

#include <glib.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/common/host_core.h"
#include "platform/gtk/gio_system_opener.h"
#include "platform/gtk/local_content_names.h"

namespace corvan::host::gtk {

class GtkHost final : public HostCore {
 public:
  // GTK must have been initialised on the calling thread, which becomes the main thread.
  GtkHost();
  ~GtkHost() override;
  GtkHost(const GtkHost&) = delete;
  GtkHost& operator=(const GtkHost&) = delete;

  Result<std::vector<Monitor>> monitors() const override;
  LocalContentOrigin local_content_origin() const override;
  SystemOpener& system_opener() override;
  Result<std::filesystem::path> local_data_folder() const override;
  Result<std::filesystem::path> cache_folder() const override;
  Result<std::filesystem::path> config_folder() const override;

 protected:
  Result<void> run_loop() override;
  void stop_loop() override;
  void wake_loop() override;
  Result<std::unique_ptr<WindowCore>> open_window(WindowOptions options) override;

 private:
  struct PostSource;
  static gboolean dispatch_posted(GSource* source, GSourceFunc, gpointer);

  GSource* post_source_ = nullptr;
  GioSystemOpener opener_;
};

}  // namespace corvan::host::gtk
