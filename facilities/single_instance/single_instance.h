// Single instance: at most one instance runs per user session. The first start claims the instance
// objects and at once opens the channel later starts hand over on, so they can always reach it, however
// long this instance takes to load the rest of the program. A later start finds the claim taken, hands
// its working directory and arguments to the running instance and ends, before it has set up anything
// else. The running instance runs the forwarding callback on its main thread for each start handed over.
//
// The objects are the system's (see the implementation for each):
//   - POSIX: an flock()ed lock file and a listening Unix-domain socket in a private directory; the
//     kernel queues the connections of later starts until the listener thread accepts them;
//   - Windows: a named mutex and a hidden message window of the main thread that receives each start
//     as a WM_COPYDATA message; starts that arrive before start_forwarding are kept until it runs.
//
//   auto instance = SingleInstance::start_up(*options, system::current_directory_text(), args);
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
#include "support/error.h"

namespace corvan::single_instance {

struct SingleInstanceOptions {
  std::string identifier{};
  // POSIX: where the lock file and the socket live (instance_directory). Unused on Windows, whose
  // objects are named in the session's namespace.
  std::filesystem::path directory{};
  // POSIX: a start that finds the lock taken but nobody listening (the running instance is just
  // ending, or between taking the lock and binding the socket) keeps trying this long before it runs
  // on its own. Unused on Windows (a mutex without a window means running on its own at once).
  std::chrono::milliseconds listener_wait{2000};
  // How long a second start waits for the running instance to handle its start.
  std::chrono::milliseconds reply_limit{10000};
};

// The options for the identifier on this system. POSIX: in the directory instance_directory() picks
// for this user from $XDG_RUNTIME_DIR. Windows: the identifier alone.
Result<SingleInstanceOptions> default_options(std::string_view identifier);

enum class StartRole : std::uint8_t {
  first,       // holds the instance objects; serves forwarded starts once start_forwarding ran
  forwarded,   // handed its start to the running instance (or tried to): end the process with status 0
  standalone,  // runs on its own without the instance objects (see start_up)
};

// A first instance's claim as plain data, for handing it between two separately linked parts of one
// process (the executable and the program module) without sharing any C++ object: the descriptors
// pass over, their owner is whoever adopts the record. POSIX only: on Windows the program is one file,
// and nothing is detached (the record carries the role alone).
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

class SingleInstance {
 public:
  // The start-up test, POSIX form:
  //   - the lock is free: this process takes it, binds and listens on the socket, and is the first
  //     instance (when the socket cannot be made it runs on without receiving forwarded starts);
  //   - the lock is taken: the start (working directory, args) goes to the running instance's socket,
  //     and this process waits until it has been handled or refused, or for reply_limit; whatever the
  //     answer, it is `forwarded`;
  //   - the lock is taken but nobody listens: retried (lock and socket) for listener_wait, since the
  //     running instance may be just ending; then `standalone`;
  //   - the lock cannot be used at all (e.g. the directory is unusable): `standalone`.
  // Windows form:
  //   - the mutex "<identifier>-sim" did not exist: this process created and owns it, creates the
  //     message window and is the first instance (without the window it receives no forwarded starts;
  //     when the mutex cannot be created at all it is the first instance too);
  //   - the mutex existed and the window "<identifier>-siw" is found: the start goes to it as a
  //     WM_COPYDATA message, waited for up to reply_limit; whatever the answer, it is `forwarded`;
  //   - the mutex existed but there is no window: `standalone`.
  //   The window belongs to the calling thread, so a first instance calls this on its main thread, the
  //   one whose event loop later handles the window's messages.
  static SingleInstance start_up(SingleInstanceOptions options, std::string_view working_directory,
                                 std::span<const std::string> args);
  // A process that runs without single-instance forwarding.
  static SingleInstance standalone();
  // Takes over a claim detached in this process; `options` must name the same identifier and directory.
  static SingleInstance adopt(const DetachedClaim& claim, SingleInstanceOptions options);

  SingleInstance(SingleInstance&&) noexcept;
  SingleInstance& operator=(SingleInstance&&) noexcept;
  ~SingleInstance();

  StartRole role() const { return role_; }
  // Holds the instance lock (POSIX) or owns the instance mutex (Windows).
  bool holds_lock() const;

  // POSIX: gives the lock and socket away as plain data (see DetachedClaim); this object then holds
  // neither. Windows: the record names the role only, and the claim stays with this object.
  DetachedClaim detach();

  // First instance only (otherwise nothing happens): serves forwarded starts, those that arrived
  // before first. Each record with the forwarded-start tag is decoded and `callback` runs with it on
  // the main thread, from the event loop (POSIX: posted with Host::post; Windows: the message window
  // belongs to the main thread); records with another tag are answered without acting. Main thread.
  void start_forwarding(host::Host& host, ForwardingCallback callback);
  bool forwarding() const;

  // Exit handling, also the clean-up before the process is ended by other means (installer hand-off):
  // POSIX: stops listening, removes the socket, then releases the lock; Windows: releases and closes
  // the mutex, then destroys the message window. Main thread; safe to call again.
  void release();

  // After release() of a first instance whose process goes on after all (the installer could not be
  // started): takes the lock (mutex) again and, when that succeeds, the socket (message window), and
  // serves forwarded starts as before. Fails when another start has become the first instance
  // meanwhile; this process then runs on its own. Main thread.
  Result<void> reclaim();

 private:
  // The system objects this process holds and what start_forwarding was given; defined by each
  // system's implementation. Never null, except in a moved-from object.
  struct Claim;
  SingleInstance(StartRole role, std::unique_ptr<Claim> claim);

  StartRole role_;
  std::unique_ptr<Claim> claim_;
};

}  // namespace corvan::single_instance
