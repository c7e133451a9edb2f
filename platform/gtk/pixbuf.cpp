#include "platform/gtk/pixbuf.h"

#include "platform/common/overlay_icon.h"

namespace corvan::host::gtk {

Result<GObjectPtr<GdkPixbuf>> pixbuf_from_image(const Image& image) {
  if (!is_well_formed(image) || image.width > 4096 || image.height > 4096)
    return fail("image is not well formed");
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                static_cast<int>(image.height), static_cast<int>(image.width * 4));
  g_bytes_unref(bytes);
  if (pixbuf == nullptr) return fail("cannot make a pixbuf of the image");
  return adopt(pixbuf);
}

}  // namespace corvan::host::gtk
