// System facilities: the pieces of desktop integration the application is assembled from (single
// instance, deep links, link opener, window state, self-update). Each takes part in three moments of
// the process: initialisation while the application is built, the setup hook once the event loop runs,
// and the application exit. The registry keeps them in their fixed order, which is also the order in
// which they are initialised and set up; the exit runs in the reverse order.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace corvan::app {

class Application;

// The five registration points, in the order the application registers them.
enum class FacilitySlot { single_instance, deep_links, link_opener, window_state, self_update };

std::string_view to_string(FacilitySlot slot);

// What initialisation decided about the rest of the start.
enum class StartDecision {
  proceed,      // go on building the application
  end_process,  // this process has nothing more to do (a second instance handed over); exit with 0
};

class Facility {
 public:
  virtual ~Facility() = default;

  virtual FacilitySlot slot() const = 0;

  // Runs while the application is built, before the event loop exists. A failure ends the start.
  virtual Result<StartDecision> initialise(Application& app);

  // Document-start scripts the facility adds to every page of the main window, after the bridge script.
  virtual std::vector<std::string> page_scripts() const;

  // Runs in the setup hook, after the main window has been created. A failure ends the process.
  virtual Result<void> setup(Application& app);

  // Runs at the application exit, while the main window still exists; also before the installer
  // takes the process over.
  virtual void exit(Application& app);

  // Runs when the process goes on after exit() after all (the installer could not be started): takes
  // back what exit() gave up that the running process needs.
  virtual void resume(Application& app);
};

// The facilities in registration order. A facility can only be added after those of earlier slots, and
// each slot is taken at most once, so the order never depends on the order of the calls alone.
class FacilityRegistry {
 public:
  Result<void> add(std::unique_ptr<Facility> facility);

  std::span<const std::unique_ptr<Facility>> facilities() const { return facilities_; }
  std::vector<FacilitySlot> slots() const;

  // Initialises every facility in order. Stops at the first that fails (its error names the facility)
  // or that ends the start; the later ones are not initialised.
  Result<StartDecision> initialise_all(Application& app) const;
  // The page scripts of every facility, in facility order.
  std::vector<std::string> page_scripts() const;
  // Runs every setup step in order; stops at the first failure, whose error names the facility.
  Result<void> setup_all(Application& app) const;
  // Runs every exit step in the reverse order: what was set up last is wound down first, so the
  // single instance is released only after the window state has been saved.
  void exit_all(Application& app) const;
  // Runs every resume step in order.
  void resume_all(Application& app) const;

 private:
  std::vector<std::unique_ptr<Facility>> facilities_;
};

}  // namespace corvan::app
