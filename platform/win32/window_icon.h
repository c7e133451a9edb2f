// Windows icons made from the shell's RGBA images (window icons, taskbar badges).
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

#include "platform/host.h"

namespace corvan::host::win32 {

struct IconDeleter {
  void operator()(HICON icon) const noexcept { DestroyIcon(icon); }
};
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

// An icon of the image's size: a 32-bit colour bitmap with the image's alpha, which Windows uses instead
// of the mask. Fails for an image that is not well formed or when GDI cannot make it.
Result<UniqueIcon> icon_from_image(const Image& image);

}  // namespace corvan::host::win32
