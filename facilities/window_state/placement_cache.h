// PlacementCache: the placements of the windows by label, shared by the restore, the window event
// handler and the save, under one lock. Every operation may be called from any thread.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "window_state/placement_file.h"
#include "window_state/window_placement.h"

namespace corvan::window_state {

class PlacementCache {
 public:
  PlacementCache() = default;
  explicit PlacementCache(PlacementMap placements) : placements_(std::move(placements)) {}
  PlacementCache(const PlacementCache&) = delete;
  PlacementCache& operator=(const PlacementCache&) = delete;

  std::optional<WindowPlacement> get(std::string_view label) const;
  void set(std::string_view label, const WindowPlacement& placement);
  // Changes the label's entry in place when there is one; true when there was.
  bool update(std::string_view label, const std::function<void(WindowPlacement&)>& change);
  // Runs `visit` on every entry, in label order, with the lock held throughout.
  void update_all(const std::function<void(const std::string& label, WindowPlacement&)>& visit);
  void replace_all(PlacementMap placements);
  PlacementMap snapshot() const;

 private:
  mutable std::mutex mutex_;
  PlacementMap placements_;
};

}  // namespace corvan::window_state
