#include "window_state/window_state.h"

#include <algorithm>
#include <system_error>
#include <type_traits>

#include "support/atomic_file.h"
#include "support/read_file.h"
#include "support/try.h"
#include "window_state/placement_file.h"

namespace corvan::window_state {
namespace {

// A state file is a few hundred bytes; anything far larger is not one and is not read.
constexpr std::size_t max_state_file_size = 1024 * 1024;

// The window's current placement, as a fresh entry (prev_x and prev_y 0).
Result<WindowPlacement> current_placement(const host::Window& window) {
  WindowPlacement placement;
  auto size = TRY(window.inner_size());
  auto position = TRY(window.outer_position());
  auto maximized = TRY(window.is_maximized());
  auto visible = TRY(window.is_visible());
  auto decorated = TRY(window.is_decorated());
  auto fullscreen = TRY(window.is_fullscreen());
  placement.width = size.width;
  placement.height = size.height;
  placement.x = position.x;
  placement.y = position.y;
  placement.maximized = maximized;
  placement.visible = visible;
  placement.decorated = decorated;
  placement.fullscreen = fullscreen;
  return placement;
}

// Applies a saved placement; returns whether the window should then be shown.
Result<bool> apply_saved(host::Host& host, host::Window& window, const WindowPlacement& saved) {
  TRY(window.set_decorated(saved.decorated));

  auto monitors = TRY(host.monitors());
  // A maximised window is placed where it was before maximising, so un-maximising returns it there;
  // that rectangle must reach an attached monitor too, or the window would restore off-screen.
  WindowPlacement restored = saved;
  if (saved.maximized) {
    restored.x = saved.prev_x;
    restored.y = saved.prev_y;
  }
  const bool restored_is_visible = std::ranges::any_of(
      monitors, [&](const host::Monitor& monitor) { return has_corner_on(restored, monitor); });
  for (const host::Monitor& monitor : monitors) {
    if (!restored_is_visible || !has_corner_on(saved, monitor)) continue;
    TRY(window.set_outer_position({restored.x, restored.y}));
  }

  TRY(window.set_inner_size({saved.width, saved.height}));
  if (saved.maximized) {
    TRY(window.maximize());
  }
  TRY(window.set_fullscreen(saved.fullscreen));
  return saved.visible;
}

}  // namespace

std::filesystem::path state_file_path(const std::filesystem::path& config_folder,
                                      std::string_view identifier) {
  return config_folder / identifier / window_state_file_name;
}

PlacementMap load_placements(const std::filesystem::path& state_file) {
  // A missing, unreadable or oversized file is no saved state.
  const auto text = read_file(state_file, max_state_file_size);
  if (!text) return {};
  auto placements = read_placement_file(*text);
  return placements ? std::move(*placements) : PlacementMap{};
}

bool has_corner_on(const WindowPlacement& placement, const host::Monitor& monitor) {
  // 64-bit sums: a saved rectangle near the edge of the 32-bit range must not wrap around.
  const std::int64_t left = placement.x;
  const std::int64_t top = placement.y;
  const std::int64_t right = left + placement.width;
  const std::int64_t bottom = top + placement.height;
  const std::int64_t monitor_left = monitor.position.x;
  const std::int64_t monitor_top = monitor.position.y;
  const std::int64_t monitor_right = monitor_left + monitor.size.width;
  const std::int64_t monitor_bottom = monitor_top + monitor.size.height;
  const auto on_monitor = [&](std::int64_t px, std::int64_t py) {
    return px >= monitor_left && px < monitor_right && py >= monitor_top && py < monitor_bottom;
  };
  return on_monitor(left, top) || on_monitor(right, top) || on_monitor(left, bottom) ||
         on_monitor(right, bottom);
}

Result<void> restore_window(host::Host& host, host::Window& window, PlacementCache& cache) {
  bool show = true;
  const auto saved = cache.get(window.label());
  if (saved && !is_default(*saved)) {
    auto applied = TRY(apply_saved(host, window, *saved));
    show = applied;
  } else {
    auto current = TRY(current_placement(window));
    cache.set(window.label(), current);
  }
  if (show) {
    if (auto done = window.show(); !done) return done;
    if (auto done = window.set_focus(); !done) return done;
  }
  return {};
}

void handle_window_event(PlacementCache& cache, host::Window& window, const host::WindowEvent& event) {
  std::visit(
      [&](const auto& happened) {
        using Event = std::decay_t<decltype(happened)>;
        if constexpr (std::is_same_v<Event, host::WindowMoved>) {
          const auto minimized = window.is_minimized();
          if (!minimized || *minimized) return;
          cache.update(window.label(), [&](WindowPlacement& placement) {
            placement.prev_x = placement.x;
            placement.prev_y = placement.y;
            placement.x = happened.position.x;
            placement.y = happened.position.y;
          });
        } else if constexpr (std::is_same_v<Event, host::WindowResized>) {
          const auto minimized = window.is_minimized();
          const auto maximized = window.is_maximized();
          if (!minimized || *minimized || !maximized || *maximized) return;
          cache.update(window.label(), [&](WindowPlacement& placement) {
            placement.width = happened.size.width;
            placement.height = happened.size.height;
          });
        } else if constexpr (std::is_same_v<Event, host::WindowCloseRequested>) {
          cache.update(window.label(),
                       [&](WindowPlacement& placement) { (void)refresh_placement(window, placement); });
        }
      },
      event);
}

Result<void> refresh_placement(const host::Window& window, WindowPlacement& placement) {
  const auto maximized = TRY(window.is_maximized());
  const auto minimized = TRY(window.is_minimized());
  placement.maximized = maximized;
  const auto fullscreen = TRY(window.is_fullscreen());
  placement.fullscreen = fullscreen;
  const auto decorated = TRY(window.is_decorated());
  placement.decorated = decorated;
  const auto visible = TRY(window.is_visible());
  placement.visible = visible;
  if (maximized || minimized) return {};

  const auto size = TRY(window.inner_size());
  if (size.width > 0 && size.height > 0) {
    placement.width = size.width;
    placement.height = size.height;
  }
  const auto position = TRY(window.outer_position());
  placement.x = position.x;
  placement.y = position.y;
  return {};
}

Result<void> save_placements(host::Host& host, PlacementCache& cache,
                             const std::filesystem::path& state_file) {
  cache.update_all([&host](const std::string& label, WindowPlacement& placement) {
    if (const host::Window* window = host.find_window(label)) (void)refresh_placement(*window, placement);
  });
  const std::string text = placement_file_text(cache.snapshot());
  std::error_code error;
  std::filesystem::create_directories(state_file.parent_path(), error);
  if (error) return fail("cannot create " + state_file.parent_path().string() + ": " + error.message());
  return replace_file_atomically(state_file, text);
}

void WindowStateKeeper::load() {
  cache_.replace_all(load_placements(state_file_));
}

void WindowStateKeeper::watch_windows(host::Host& host) {
  host.add_window_created_handler([this, &host](host::Window& window) {
    (void)restore_window(host, window, cache_);
    window.add_event_handler([this](host::Window& source, const host::WindowEvent& event) {
      handle_window_event(cache_, source, event);
    });
  });
}

void WindowStateKeeper::save(host::Host& host) {
  (void)save_placements(host, cache_, state_file_);
}

}  // namespace corvan::window_state
