// What the page may ask of the update coordinator through host messages. The coordinator implements it;
// the message dispatch only knows this interface, which keeps the bridge free of the update machinery.
#pragma once

namespace corvan::bridge {

class UpdateRequests {
 public:
  virtual ~UpdateRequests() = default;
  // Starts a check (or reports the one under way); user_initiated marks the page's request.
  virtual void check_for_updates(bool user_initiated) = 0;
  // Installs the downloaded update; on success the process ends inside this call.
  virtual void install_app_update() = 0;
  // Raises the last update status again, for a page that has just said "ready".
  virtual void resend_update_status() = 0;
};

}  // namespace corvan::bridge
