// The POSIX form of the single-instance objects: an flock()ed lock file and a listening Unix-domain
// socket in a directory private to the user. The socket is bound right after the lock is taken, so the
// kernel queues later starts from then on; the listener thread serves them once start_forwarding runs.
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <utility>

#include "single_instance/forwarded_start.h"
#include "single_instance/posix/forwarding_listener.h"
#include "single_instance/posix/handover_client.h"
#include "single_instance/posix/instance_location.h"
#include "single_instance/posix/instance_lock.h"
#include "single_instance/posix/listening_socket.h"
#include "single_instance/posix/unix_socket.h"
#include "single_instance/record_frame.h"
#include "single_instance/single_instance.h"
#include "support/try.h"

namespace corvan::single_instance {
namespace {

// How often a start that found the lock taken but no listener looks again.
constexpr std::chrono::milliseconds listener_poll_interval{10};

std::optional<std::string> runtime_directory_setting() {
  const char* value = std::getenv("XDG_RUNTIME_DIR");
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

struct SingleInstance::Claim {
  SingleInstanceOptions options;
  std::optional<InstanceLock> lock;
  // Bound and listening, waiting for start_forwarding to serve it.
  std::optional<ListeningSocket> socket;
  std::unique_ptr<ForwardingListener> listener;
  // What start_forwarding was given, kept for reclaim().
  host::Host* host = nullptr;
  std::shared_ptr<ForwardingCallback> callback;

  void serve(ListeningSocket listening);
};

Result<SingleInstanceOptions> default_options(std::string_view identifier) {
  auto directory = TRY(instance_directory(runtime_directory_setting()));
  return SingleInstanceOptions{.identifier = std::string(identifier), .directory = std::move(directory)};
}

SingleInstance::SingleInstance(StartRole role, std::unique_ptr<Claim> claim)
    : role_(role), claim_(std::move(claim)) {}

SingleInstance::SingleInstance(SingleInstance&&) noexcept = default;

SingleInstance& SingleInstance::operator=(SingleInstance&& other) noexcept {
  if (this != &other) {
    release();
    role_ = other.role_;
    claim_ = std::move(other.claim_);
  }
  return *this;
}

SingleInstance::~SingleInstance() {
  release();
}

SingleInstance SingleInstance::standalone() {
  return SingleInstance(StartRole::standalone, std::make_unique<Claim>());
}

SingleInstance SingleInstance::start_up(SingleInstanceOptions options, std::string_view working_directory,
                                        std::span<const std::string> args) {
  auto paths = instance_paths(options.directory, options.identifier);
  if (!paths) return standalone();
  const auto message = encode_record(forwarded_start_tag, encode_forwarded_start(working_directory, args));
  if (!message) return standalone();

  const auto give_up_at = Clock::now() + options.listener_wait;
  while (true) {
    auto lock = InstanceLock::try_acquire(paths->lock_file);
    if (!lock) return standalone();
    if (*lock) {
      // Listening from here on: a start that comes while this instance is still loading is queued by
      // the kernel instead of finding nobody and running on its own.
      auto socket = ListeningSocket::open(paths->socket);
      auto claim = std::make_unique<Claim>();
      claim->options = std::move(options);
      claim->lock = std::move(*lock);
      if (socket) claim->socket = std::move(*socket);
      return SingleInstance(StartRole::first, std::move(claim));
    }

    const HandOverOutcome outcome = hand_over(paths->socket, *message, options.reply_limit);
    // Handled, refused or unanswered: the running instance had the start; this process ends either way.
    if (outcome != HandOverOutcome::no_listener)
      return SingleInstance(StartRole::forwarded, std::make_unique<Claim>());
    if (Clock::now() >= give_up_at) return standalone();
    std::this_thread::sleep_for(listener_poll_interval);
  }
}

SingleInstance SingleInstance::adopt(const DetachedClaim& detached, SingleInstanceOptions options) {
  auto claim = std::make_unique<Claim>();
  if (detached.lock_fd >= 0) claim->lock = InstanceLock::adopt(detached.lock_fd);
  if (detached.socket_fd >= 0) {
    auto paths = instance_paths(options.directory, options.identifier);
    if (paths) {
      claim->socket = ListeningSocket::adopt(detached.socket_fd, paths->socket,
                                             static_cast<dev_t>(detached.socket_device),
                                             static_cast<ino_t>(detached.socket_inode));
    } else {
      ::close(detached.socket_fd);
    }
  }
  claim->options = std::move(options);
  return SingleInstance(detached.role, std::move(claim));
}

bool SingleInstance::holds_lock() const {
  return claim_ && claim_->lock.has_value();
}

bool SingleInstance::forwarding() const {
  return claim_ && claim_->listener != nullptr;
}

DetachedClaim SingleInstance::detach() {
  DetachedClaim detached{.role = role_};
  if (!claim_) return detached;
  if (claim_->lock) {
    detached.lock_fd = claim_->lock->release_fd();
    claim_->lock.reset();
  }
  if (claim_->socket) {
    detached.socket_device = static_cast<std::uint64_t>(claim_->socket->device());
    detached.socket_inode = static_cast<std::uint64_t>(claim_->socket->inode());
    detached.socket_fd = claim_->socket->release_fd();
    claim_->socket.reset();
  }
  return detached;
}

void SingleInstance::start_forwarding(host::Host& host, ForwardingCallback callback) {
  if (role_ != StartRole::first || !claim_ || claim_->listener) return;
  claim_->host = &host;
  claim_->callback = std::make_shared<ForwardingCallback>(std::move(callback));
  if (!claim_->socket) return;  // the socket could not be made: this instance receives no forwarded starts
  ListeningSocket socket = std::move(*claim_->socket);
  claim_->socket.reset();
  claim_->serve(std::move(socket));
}

void SingleInstance::Claim::serve(ListeningSocket listening) {
  auto started = ForwardingListener::start(
      std::move(listening), [host = host, callback = callback](ReceivedRecord record, PendingReply reply) {
        host->post([callback, record = std::move(record), reply] {
          if (record.tag == forwarded_start_tag && *callback) {
            const ForwardedStart start = decode_forwarded_start(record.data);
            (*callback)(start.args, start.working_directory);
          }
          reply.send(RecordReply::handled);
        });
      });
  if (started) listener = std::move(*started);
}

void SingleInstance::release() {
  if (!claim_) return;
  if (claim_->listener) {
    claim_->listener->stop();
    claim_->listener.reset();
  }
  if (claim_->socket) {
    claim_->socket->close();
    claim_->socket.reset();
  }
  if (claim_->lock) {
    claim_->lock->release();
    claim_->lock.reset();
  }
}

Result<void> SingleInstance::reclaim() {
  if (role_ != StartRole::first || !claim_) return fail("this process was not the first instance");
  if (claim_->lock) return {};
  auto paths = TRY(instance_paths(claim_->options.directory, claim_->options.identifier));
  auto lock = TRY(InstanceLock::try_acquire(paths.lock_file));
  if (!lock) return fail("another start holds the instance lock");
  claim_->lock = std::move(lock);
  auto socket = TRY(ListeningSocket::open(paths.socket));
  if (claim_->host != nullptr && claim_->callback) {
    claim_->serve(std::move(socket));
  } else {
    claim_->socket = std::move(socket);
  }
  return {};
}

}  // namespace corvan::single_instance
