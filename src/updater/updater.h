// The update coordinator: when to look for a new version, the one check under way, the downloaded
// package waiting for installation, and the status events for the page.
//
// For now only the page-facing operations exist, and they do nothing: they are filled in by the update
// coordinator work. The host message dispatch already calls them.
#pragma once

#include "bridge/update_requests.h"

namespace corvan::updater {

class Updater final : public bridge::UpdateRequests {
 public:
  // Placeholder, filled in by the update coordinator: starts a check, or re-sends the status of the
  // check under way with this request's flag.
  void check_for_updates(bool user_initiated) override;
  // Placeholder, filled in by the update coordinator: installs the held update, or re-sends the last
  // status when none is held.
  void install_app_update() override;
  // Placeholder, filled in by the update coordinator: raises the last published status again.
  void resend_update_status() override;
};

}  // namespace corvan::updater
