// The window-state facility: placements loaded from the state file at start, applied over each window
// right after it has been created, kept up to date from the window's moves, resizes and close request,
// and written back at the application's exit. Every failure is silent: a missing or malformed file
// gives the default placement, a failing window operation leaves the window partly restored, and a
// failing save leaves the previous file.
//
// Threads: all of it runs on the main thread; the cache's lock guards it against other users.
#pragma once

#include <filesystem>

#include "platform/host.h"
#include "support/error.h"
#include "window_state/placement_cache.h"
#include "window_state/window_placement.h"

namespace corvan::window_state {

// "<config_folder>/<identifier>/.window-state.json".
std::filesystem::path state_file_path(const std::filesystem::path& config_folder,
                                      std::string_view identifier);

// The placements in the file, or an empty map when it is missing, unreadable or not of the file's form.
PlacementMap load_placements(const std::filesystem::path& state_file);

// Whether any corner of the rectangle (x, y, width, height) lies on the monitor (left and top edges
// inclusive, right and bottom edges exclusive).
bool has_corner_on(const WindowPlacement& placement, const host::Monitor& monitor);

// Applies the cached placement for the window's label over the window, or, when there is none (or only
// the default), stores the window's current placement as its entry. Then shows and focuses the window,
// unless a saved placement says it was hidden. The first failing operation ends the restore.
Result<void> restore_window(host::Host& host, host::Window& window, PlacementCache& cache);

// Moved and resized events change the window's existing entry (not while minimised; a resize not while
// maximised either); a close request refreshes the entry from the window. Failures are dropped.
void handle_window_event(PlacementCache& cache, host::Window& window, const host::WindowEvent& event);

// Reads the live window into the placement: maximised, full screen, decorated and visible always; the
// inner size (when neither side is 0) and the outer position only when the window is neither maximised
// nor minimised, so the placement keeps the normal size and place. prev_x and prev_y stay.
Result<void> refresh_placement(const host::Window& window, WindowPlacement& placement);

// Refreshes every entry whose window still exists, then writes the whole cache to the file (creating
// its folder), replacing the old file atomically.
Result<void> save_placements(host::Host& host, PlacementCache& cache,
                             const std::filesystem::path& state_file);

// The facility for one program: owns the cache and the file's path.
class WindowStateKeeper {
 public:
  explicit WindowStateKeeper(std::filesystem::path state_file) : state_file_(std::move(state_file)) {}
  WindowStateKeeper(const WindowStateKeeper&) = delete;
  WindowStateKeeper& operator=(const WindowStateKeeper&) = delete;

  // Start-up, before any window exists: load the file into the cache.
  void load();
  // Restores every window the host creates from now on and follows its events. The keeper must outlive
  // the host's windows.
  void watch_windows(host::Host& host);
  // At the application's exit event, while the windows still exist. Errors are dropped.
  void save(host::Host& host);

  PlacementCache& cache() { return cache_; }
  const std::filesystem::path& state_file() const { return state_file_; }

 private:
  std::filesystem::path state_file_;
  PlacementCache cache_;
};

}  // namespace corvan::window_state
