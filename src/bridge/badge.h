// The taskbar badge: a count from the web application shown as a small numbered overlay icon on the
// main window's taskbar button. Ten images are compiled in: "1" to "9", and "9+" for ten and more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/host.h"
#include "support/error.h"

namespace corvan::bridge {

inline constexpr std::size_t badge_image_count = 10;
inline constexpr std::uint32_t badge_image_side = 32;

// Which image shows the count: 0 (no badge) for 0, else min(count, 10).
std::size_t badge_index(std::uint64_t count);

// The compiled-in PNG of badge image 1..10; empty for any other index.
std::string_view badge_png(std::size_t index);

// Shows the count's badge on the window's taskbar button, or removes the badge for 0. An image that
// does not decode removes the badge too. The window's errors are dropped. Main thread only.
void set_badge_count(host::Window& window, std::uint64_t count);

}  // namespace corvan::bridge
