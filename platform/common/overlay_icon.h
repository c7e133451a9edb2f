// The taskbar badge as a desktop without overlay icons can show it: drawn into the window icon.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/host.h"

namespace corvan::host {

// An image is well formed when its pixel buffer holds exactly width x height RGBA pixels.
bool is_well_formed(const Image& image);

// Resamples with a box filter (each target pixel averages the source area it covers, weighted by
// coverage). Colour is averaged premultiplied by alpha, so transparent pixels lend no colour to edges.
// A source that is not well formed gives a transparent image.
Image scale_image(const Image& source, std::uint32_t width, std::uint32_t height);

// The window icon with the badge over its lower-right corner: the badge is scaled, keeping its aspect,
// to fit a square of half the icon's shorter side and drawn over the icon (source-over). Without an
// icon the badge alone is the result. Fails for an image that is not well formed.
Result<Image> compose_overlay_icon(const std::optional<Image>& icon, const Image& badge);

}  // namespace corvan::host
