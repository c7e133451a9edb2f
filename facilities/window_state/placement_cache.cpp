#include "window_state/placement_cache.h"

namespace corvan::window_state {

std::optional<WindowPlacement> PlacementCache::get(std::string_view label) const {
  const std::lock_guard lock(mutex_);
  const auto found = placements_.find(label);
  if (found == placements_.end()) return std::nullopt;
  return found->second;
}

void PlacementCache::set(std::string_view label, const WindowPlacement& placement) {
  const std::lock_guard lock(mutex_);
  placements_.insert_or_assign(std::string(label), placement);
}

bool PlacementCache::update(std::string_view label, const std::function<void(WindowPlacement&)>& change) {
  const std::lock_guard lock(mutex_);
  const auto found = placements_.find(label);
  if (found == placements_.end()) return false;
  change(found->second);
  return true;
}

void PlacementCache::update_all(
    const std::function<void(const std::string& label, WindowPlacement&)>& visit) {
  const std::lock_guard lock(mutex_);
  for (auto& [label, placement] : placements_) visit(label, placement);
}

void PlacementCache::replace_all(PlacementMap placements) {
  const std::lock_guard lock(mutex_);
  placements_ = std::move(placements);
}

PlacementMap PlacementCache::snapshot() const {
  const std::lock_guard lock(mutex_);
  return placements_;
}

}  // namespace corvan::window_state
