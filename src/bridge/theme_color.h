// The title bar and background follow the page's theme colour (its <meta name="theme-color">).
#pragma once

#include <optional>
#include <string_view>

#include "platform/host.h"

namespace corvan::bridge {

// A theme colour text: Unicode White_Space trimmed at both ends, then "#" and exactly three or six
// ASCII hex digits (#rgb doubles each digit). Named colours, rgb(), alpha parts, text that is not valid
// UTF-8 and any other form give none. The result is opaque.
std::optional<host::Rgba> parse_theme_color(std::string_view text);

// 0.2126 R + 0.7152 G + 0.0722 B of the byte components (no linearisation), summed in a fixed order
// so that the boundary cases (#8c8c8c is exactly 140.0) always fall the same way.
double theme_luminance(host::Rgba color);

// Dark at or below a luminance of 140.0, light above.
host::Theme theme_for(host::Rgba color);

// Sets the window's theme and the window's and its webview's background to the colour. Text that is
// not a theme colour changes nothing. Failures are dropped; a failed window background leaves the
// webview's background as it was. Main thread only.
void apply_theme_color(host::Window& window, std::string_view text);

}  // namespace corvan::bridge
