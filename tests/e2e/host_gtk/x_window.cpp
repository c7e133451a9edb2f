#include "x_window.h"

#include <gdk/gdkx.h>

namespace corvan::host::e2e {

unsigned long x_window_id(GtkWidget* widget) {
  GdkWindow* surface = gtk_widget_get_window(widget);
  if (surface == nullptr || !GDK_IS_X11_WINDOW(surface)) return 0;
  return gdk_x11_window_get_xid(surface);
}

}  // namespace corvan::host::e2e
