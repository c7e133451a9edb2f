// The X11 window id of a realised GTK widget, kept apart from the tests because the X11 headers
// define macros (None, Bool) that clash with GoogleTest.
#pragma once

#include <gtk/gtk.h>

namespace corvan::host::e2e {

// 0 when the widget has no X11 window (not realised, or another window system).
unsigned long x_window_id(GtkWidget* widget);

}  // namespace corvan::host::e2e
