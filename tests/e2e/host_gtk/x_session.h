// A private desktop session for tests: temporary HOME and XDG folders, an Xvfb server on a display
// number it picks itself, and openbox as window manager. Everything started here is stopped by its
// process id when the session ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvan::host::e2e {

// Runs a program (no shell) with the arguments and returns its standard output, or none when it could
// not run or did not exit with status 0 within the limit.
std::optional<std::string> run_and_capture(const std::vector<std::string>& argv,
                                           std::chrono::seconds limit = std::chrono::seconds(30));

class XSession {
 public:
  XSession() = default;
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  // Creates the folders, starts Xvfb (screen 1920x1080) and openbox, and exports HOME, XDG_* and
  // DISPLAY for this process. Returns an error text on failure.
  std::optional<std::string> start();
  // Starts a private session bus (dbus-daemon --session) and exports DBUS_SESSION_BUS_ADDRESS for this
  // process; stop() ends it with the rest. Returns an error text on failure.
  std::optional<std::string> start_session_bus();
  void stop();

  const std::filesystem::path& root() const { return root_; }
  const std::string& display() const { return display_; }
  const std::string& bus_address() const { return bus_address_; }

 private:
  std::filesystem::path root_;
  std::string display_;
  pid_t xvfb_ = -1;
  pid_t window_manager_ = -1;
  std::string bus_address_;
  pid_t bus_ = -1;
};

}  // namespace corvan::host::e2e
