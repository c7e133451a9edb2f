// Conversions between the host's RGBA images and GdkPixbuf.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/gtk/gobject_ptr.h"
#include "platform/host.h"

namespace corvan::host::gtk {

// A pixbuf holding a copy of the image's pixels; fails for an image that is not well formed.
Result<GObjectPtr<GdkPixbuf>> pixbuf_from_image(const Image& image);

}  // namespace corvan::host::gtk
