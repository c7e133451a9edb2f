// Windows icons made from the shell's RGBA images (window icons, taskbar badges).
#pragma once

#include <windows.h>

#include <cstdint>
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

// The system's small-icon size (title bars), square; 16 where the system reports none.
std::uint32_t small_icon_side();

// An icon of the image scaled to the small-icon size (the image itself when it already has that size).
Result<UniqueIcon> small_icon_from_image(const Image& image);

}  // namespace corvan::host::win32
