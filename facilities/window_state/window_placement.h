// What the window-state facility remembers of a window: its inner size and outer position in physical
// pixels, the position before the latest move, and whether it was maximised, visible, decorated and
// full screen.
#pragma once

#include <cstdint>

namespace corvan::window_state {

struct WindowPlacement {
  std::uint32_t width = 0;  // inner (client area) size
  std::uint32_t height = 0;
  std::int32_t x = 0;  // outer (frame) top-left corner on the virtual screen
  std::int32_t y = 0;
  // x and y before the latest move: a maximise moves the window to the monitor's corner, and this keeps
  // the place it had before.
  std::int32_t prev_x = 0;
  std::int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

// The state a new entry starts from. A saved state equal to it counts as none.
inline constexpr WindowPlacement default_placement{};

inline bool is_default(const WindowPlacement& placement) {
  return placement == default_placement;
}

}  // namespace corvan::window_state
