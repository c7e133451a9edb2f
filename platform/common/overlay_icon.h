// The taskbar badge as a desktop without overlay icons can show it: drawn into the window icon.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/host.h"

namespace corvan::host {

// The window icon with the badge over its lower-right corner: the badge is scaled, keeping its aspect,
// to fit a square of half the icon's shorter side and drawn over the icon (source-over). Without an
// icon the badge alone is the result. Fails for an image that is not well formed.
Result<Image> compose_overlay_icon(const std::optional<Image>& icon, const Image& badge);

}  // namespace corvan::host
