// Single instance: at most one instance runs per user. The first start takes the instance lock and at
// once binds and listens on the instance socket, so later starts can always connect and hand over,
// however long this instance takes to load the rest of the program (the kernel queues them until the
// listener accepts). A later start finds the lock taken, hands its working directory and arguments to
// the running instance and ends, before it has set up anything else. The running instance runs the
// forwarding callback on its main thread for each start handed over.
//
//   auto instance = SingleInstance::start_up(*options, current_directory_text(), args);
//   if (instance.role() == StartRole::forwarded) return 0;      // nothing else has run yet
//   ... create the host ...
//   instance.start_forwarding(host, make_forwarding_callback(host, deep_link_step));
//   ... at exit: instance.release();
#pragma once

#include <chrono>
#include <cstdint>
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
#include "single_instance/listening_socket.h"
#include "support/error.h"

namespace corvan::single_instance {

struct SingleInstanceOptions {
  std::string identifier;
  std::filesystem::path directory;  // where the lock file and the socket live (instance_directory)
  // A start that finds the lock taken but nobody listening (the running instance is just ending, or
  // between taking the lock and binding the socket) keeps trying this long before it runs on its own.
  std::chrono::milliseconds listener_wait{2000};
  // How long a second start waits for the running instance to handle its start.
  std::chrono::milliseconds reply_limit{10000};
};

// The options for the identifier, in the directory instance_directory() picks for this user.
Result<SingleInstanceOptions> default_options(std::string_view identifier,
                                              const std::optional<std::string>& xdg_runtime_dir);

enum class StartRole : std::uint8_t {
  first,       // holds the instance lock and the socket; serves forwarded starts once start_forwarding ran
  forwarded,   // handed its start to the running instance (or tried to): end the process with status 0
  standalone,  // runs on its own without lock or socket (see start_up)
};

// A first instance's claim as plain data, for handing it between two separately linked parts of one
// process (the executable and the program module) without sharing any C++ object: the descriptors
// pass over, their owner is whoever adopts the record.
struct DetachedClaim {
  StartRole role = StartRole::standalone;
  int lock_fd = -1;    // holds the instance lock; -1 when none
  int socket_fd = -1;  // the listening instance socket; -1 when none
  std::uint64_t socket_device = 0;
  std::uint64_t socket_inode = 0;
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
  //   - the lock is free: this process takes it, binds and listens on the socket, and is the first
  //     instance (when the socket cannot be made it runs on without receiving forwarded starts);
  //   - the lock is taken: the start (working directory, args) goes to the running instance's socket,
  //     and this process waits until it has been handled or refused, or for reply_limit; whatever the
  //     answer, it is `forwarded`;
  //   - the lock is taken but nobody listens: retried (lock and socket) for listener_wait, since the
  //     running instance may be just ending; then `standalone`;
  //   - the lock cannot be used at all (e.g. the directory is unusable): `standalone`.
  static SingleInstance start_up(SingleInstanceOptions options, std::string_view working_directory,
                                 std::span<const std::string> args);
  // A process that runs without single-instance forwarding.
  static SingleInstance standalone();
  // Takes over a claim detached in this process; `options` must name the same identifier and directory.
  static SingleInstance adopt(const DetachedClaim& claim, SingleInstanceOptions options);

  SingleInstance(SingleInstance&&) = default;
  SingleInstance& operator=(SingleInstance&&) = default;
  ~SingleInstance();

  StartRole role() const { return role_; }
  bool holds_lock() const { return lock_.has_value(); }

  // Gives the lock and socket away as plain data (see DetachedClaim); this object then holds neither.
  DetachedClaim detach();

  // First instance only (otherwise nothing happens): serves forwarded starts, those already queued on
  // the socket first. Each record with the forwarded-start tag is decoded and `callback` runs with it
  // on the main thread (Host::post); records with another tag are answered without acting.
  void start_forwarding(host::Host& host, ForwardingCallback callback);
  bool forwarding() const { return listener_ != nullptr; }

  // Exit handling, also the clean-up before the process is ended by other means (installer hand-off):
  // stops listening, removes the socket, then releases the lock. Main thread; safe to call again.
  void release();

  // After release() of a first instance whose process goes on after all (the installer could not be
  // started): takes the lock again and, when that succeeds, the socket, and serves forwarded starts as
  // before. Fails when another start has become the first instance meanwhile; this process then runs
  // on its own. Main thread.
  Result<void> reclaim();

 private:
  SingleInstance(StartRole role, SingleInstanceOptions options, std::optional<InstanceLock> lock,
                 std::optional<ListeningSocket> socket);
  void serve(ListeningSocket socket);

  StartRole role_;
  SingleInstanceOptions options_;
  std::optional<InstanceLock> lock_;
  // Bound and listening, waiting for start_forwarding to serve it.
  std::optional<ListeningSocket> socket_;
  std::unique_ptr<ForwardingListener> listener_;
  // What start_forwarding was given, kept for reclaim().
  host::Host* host_ = nullptr;
  std::shared_ptr<ForwardingCallback> callback_;
};

}  // namespace corvan::single_instance
