// The program's own icon, which a Windows executable carries as a resource (icon group 32512), as RGBA
// pixels for the main window.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "support/rgba_image.h"

namespace corvan::system {

// Whether programs of this system carry their icon inside the executable (Windows). Where they do
// not (Linux), the window icon is drawn from the launcher's logo instead.
bool executable_carries_icon();

// The running executable's icon group 32512 at the system's large-icon size, converted to RGBA; none
// when the resource cannot be loaded or the icon has no colour bitmap, and always none where
// executables carry no icon.
std::optional<RgbaImage> program_icon();

// ---- The parts of the conversion, on their own ----

// The side of the large icon for the size the system reports: 32 when it reports less than 1.
std::uint32_t large_icon_side(int reported);

// An icon's pixels as RGBA: `bgra` holds the colour bitmap's rows top to bottom, four bytes a pixel in
// the order blue, green, red, alpha; `mask` the 1-bit mask's rows top to bottom, each padded to a
// multiple of four bytes, most significant bit first, 1 where the icon is transparent. The colour
// bitmap's alpha is taken as it is, unless every pixel's alpha is zero (an icon without an alpha
// channel): then a pixel is opaque where its mask bit is 0 and transparent where it is 1. None when
// the sizes do not fit the dimensions.
std::optional<RgbaImage> rgba_from_icon_bitmaps(std::uint32_t width, std::uint32_t height,
                                                std::span<const std::uint8_t> bgra,
                                                std::span<const std::uint8_t> mask);

}  // namespace corvan::system
