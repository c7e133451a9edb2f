// Single instance: at most one instance runs per user. The first start takes the instance lock and
// listens on the instance socket; a later start finds the lock taken, hands its working directory and
// arguments to the running instance and ends, before it has set up anything else. The running instance
// runs the forwarding callback on its main thread for each start handed over.
//
//   auto instance = SingleInstance::start_up(*options, current_directory_text(), args);
//   if (instance.role() == StartRole::forwarded) return 0;      // nothing else has run yet
//   ... create the host ...
//   instance.start_forwarding(host, make_forwarding_callback(host, deep_link_step));
//   ... at exit: instance.release();
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/host.h"
#include "single_instance/forwarding_listener.h"
#include "single_instance/instance_location.h"
#include "single_instance/instance_lock.h"
#include "support/error.h"

namespace corvan::single_instance {

struct SingleInstanceOptions {
  std::string identifier;
  std::filesystem::path directory;  // where the lock file and the socket live (instance_directory)
  // A start that finds the lock taken but nobody listening yet (the running instance is still starting)
  // keeps trying this long before it runs on its own.
  std::chrono::milliseconds listener_wait{2000};
  // How long a second start waits for the running instance to handle its start.
  std::chrono::milliseconds reply_limit{10000};
};

// The options for the identifier, in the directory instance_directory() picks for this user.
Result<SingleInstanceOptions> default_options(std::string_view identifier,
                                              const std::optional<std::string>& xdg_runtime_dir);

enum class StartRole {
  first,       // holds the instance lock; receives forwarded starts once start_forwarding has run
  forwarded,   // handed its start to the running instance (or tried to): end the process with status 0
  standalone,  // runs on its own without lock or socket (see start_up)
};

// Called on the running instance's main thread with the forwarded arguments (program path first) and
// working directory.
using ForwardingCallback =
    std::function<void(std::span<const std::string> args, std::string_view working_directory)>;

// The working directory as text, or "" when it cannot be determined.
std::string current_directory_text();

class SingleInstance {
 public:
  // The start-up test:
  //   - the lock is free: this process takes it and is the first instance;
  //   - the lock is taken: the start (working directory, args) goes to the running instance's socket,
  //     and this process waits until it has been handled or refused, or for reply_limit; whatever the
  //     answer, it is `forwarded`;
  //   - the lock is taken but nobody listens: retried (lock and socket) for listener_wait, since the
  //     running instance may still be starting; then `standalone`;
  //   - the lock cannot be used at all (e.g. the directory is unusable): `standalone`.
  static SingleInstance start_up(SingleInstanceOptions options, std::string_view working_directory,
                                 std::span<const std::string> args);
  // A process that runs without single-instance forwarding.
  static SingleInstance standalone();

  SingleInstance(SingleInstance&&) = default;
  SingleInstance& operator=(SingleInstance&&) = default;
  ~SingleInstance();

  StartRole role() const { return role_; }

  // First instance only (otherwise nothing happens): listens for forwarded starts. Each record with the
  // forwarded-start tag is decoded and `callback` runs with it on the main thread (Host::post); records
  // with another tag are answered without acting. When the socket cannot be set up, the instance runs
  // on without receiving forwarded starts; nothing is reported.
  void start_forwarding(host::Host& host, ForwardingCallback callback);
  bool forwarding() const { return listener_ != nullptr; }

  // Exit handling, also the clean-up before the process is ended by other means (installer hand-off):
  // stops listening, removes the socket, then releases the lock. Main thread; safe to call again.
  void release();

 private:
  SingleInstance(StartRole role, std::optional<InstanceLock> lock, std::filesystem::path socket);

  StartRole role_;
  std::optional<InstanceLock> lock_;
  std::filesystem::path socket_;
  std::unique_ptr<ForwardingListener> listener_;
};

}  // namespace corvan::single_instance
