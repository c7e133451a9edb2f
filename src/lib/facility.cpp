#include "lib/facility.h"

#include <utility>

namespace corvan::app {

std::string_view to_string(FacilitySlot slot) {
  switch (slot) {
    case FacilitySlot::single_instance:
      return "single instance";
    case FacilitySlot::deep_links:
      return "deep links";
    case FacilitySlot::link_opener:
      return "link opener";
    case FacilitySlot::window_state:
      return "window state";
    case FacilitySlot::self_update:
      return "self-update";
  }
  return "unknown facility";
}

Result<StartDecision> Facility::initialise(Application&) {
  return StartDecision::proceed;
}

std::vector<std::string> Facility::page_scripts() const {
  return {};
}

Result<void> Facility::setup(Application&) {
  return {};
}

void Facility::exit(Application&) {}

void Facility::resume(Application&) {}

Result<void> FacilityRegistry::add(std::unique_ptr<Facility> facility) {
  if (!facility) return fail("no facility given");
  if (!facilities_.empty() && facilities_.back()->slot() >= facility->slot()) {
    return fail("the " + std::string(to_string(facility->slot())) +
                " facility cannot be registered after the " +
                std::string(to_string(facilities_.back()->slot())) + " facility");
  }
  facilities_.push_back(std::move(facility));
  return {};
}

std::vector<FacilitySlot> FacilityRegistry::slots() const {
  std::vector<FacilitySlot> slots;
  slots.reserve(facilities_.size());
  for (const auto& facility : facilities_) slots.push_back(facility->slot());
  return slots;
}

Result<StartDecision> FacilityRegistry::initialise_all(Application& app) const {
  for (const auto& facility : facilities_) {
    auto decision = facility->initialise(app);
    if (!decision)
      return fail("the " + std::string(to_string(facility->slot())) +
                  " facility: " + decision.error().message);
    if (*decision == StartDecision::end_process) return StartDecision::end_process;
  }
  return StartDecision::proceed;
}

std::vector<std::string> FacilityRegistry::page_scripts() const {
  std::vector<std::string> scripts;
  for (const auto& facility : facilities_) {
    for (auto& script : facility->page_scripts()) scripts.push_back(std::move(script));
  }
  return scripts;
}

Result<void> FacilityRegistry::setup_all(Application& app) const {
  for (const auto& facility : facilities_) {
    if (auto done = facility->setup(app); !done) {
      return fail("the " + std::string(to_string(facility->slot())) + " facility: " + done.error().message);
    }
  }
  return {};
}

void FacilityRegistry::exit_all(Application& app) const {
  for (auto facility = facilities_.rbegin(); facility != facilities_.rend(); ++facility)
    (*facility)->exit(app);
}

void FacilityRegistry::resume_all(Application& app) const {
  for (const auto& facility : facilities_) facility->resume(app);
}

}  // namespace corvan::app
