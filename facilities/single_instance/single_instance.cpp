#include "single_instance/single_instance.h"

#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>
#include <vector>

#include "single_instance/forwarded_start.h"
#include "single_instance/handover_client.h"
#include "single_instance/record_frame.h"
#include "single_instance/unix_socket.h"

namespace corvan::single_instance {
namespace {

// How often a start that found the lock taken but no listener looks again.
constexpr std::chrono::milliseconds listener_poll_interval{10};

}  // namespace

Result<SingleInstanceOptions> default_options(std::string_view identifier,
                                              const std::optional<std::string>& xdg_runtime_dir) {
  auto directory = instance_directory(xdg_runtime_dir);
  if (!directory) return std::unexpected(directory.error());
  return SingleInstanceOptions{.identifier = std::string(identifier), .directory = std::move(*directory)};
}

std::string current_directory_text() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

SingleInstance::SingleInstance(StartRole role, SingleInstanceOptions options,
                               std::optional<InstanceLock> lock, std::optional<ListeningSocket> socket)
    : role_(role), options_(std::move(options)), lock_(std::move(lock)), socket_(std::move(socket)) {}

SingleInstance::~SingleInstance() {
  release();
}

SingleInstance SingleInstance::standalone() {
  return SingleInstance(StartRole::standalone, {}, std::nullopt, std::nullopt);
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
      return SingleInstance(StartRole::first, std::move(options), std::move(*lock),
                            socket ? std::optional<ListeningSocket>(std::move(*socket)) : std::nullopt);
    }

    const HandOverOutcome outcome = hand_over(paths->socket, *message, options.reply_limit);
    // Handled, refused or unanswered: the running instance had the start; this process ends either way.
    if (outcome != HandOverOutcome::no_listener)
      return SingleInstance(StartRole::forwarded, {}, std::nullopt, std::nullopt);
    if (Clock::now() >= give_up_at) return standalone();
    std::this_thread::sleep_for(listener_poll_interval);
  }
}

SingleInstance SingleInstance::adopt(const DetachedClaim& claim, SingleInstanceOptions options) {
  std::optional<InstanceLock> lock;
  if (claim.lock_fd >= 0) lock = InstanceLock::adopt(claim.lock_fd);
  std::optional<ListeningSocket> socket;
  if (claim.socket_fd >= 0) {
    auto paths = instance_paths(options.directory, options.identifier);
    if (paths) {
      socket = ListeningSocket::adopt(claim.socket_fd, paths->socket, static_cast<dev_t>(claim.socket_device),
                                      static_cast<ino_t>(claim.socket_inode));
    } else {
      ::close(claim.socket_fd);
    }
  }
  return SingleInstance(claim.role, std::move(options), std::move(lock), std::move(socket));
}

DetachedClaim SingleInstance::detach() {
  DetachedClaim claim{.role = role_};
  if (lock_) {
    claim.lock_fd = lock_->release_fd();
    lock_.reset();
  }
  if (socket_) {
    claim.socket_device = static_cast<std::uint64_t>(socket_->device());
    claim.socket_inode = static_cast<std::uint64_t>(socket_->inode());
    claim.socket_fd = socket_->release_fd();
    socket_.reset();
  }
  return claim;
}

void SingleInstance::start_forwarding(host::Host& host, ForwardingCallback callback) {
  if (role_ != StartRole::first || listener_) return;
  host_ = &host;
  callback_ = std::make_shared<ForwardingCallback>(std::move(callback));
  if (!socket_) return;  // the socket could not be made: this instance receives no forwarded starts
  ListeningSocket socket = std::move(*socket_);
  socket_.reset();
  serve(std::move(socket));
}

void SingleInstance::serve(ListeningSocket socket) {
  auto listener = ForwardingListener::start(
      std::move(socket), [host = host_, callback = callback_](ReceivedRecord record, PendingReply reply) {
        host->post([callback, record = std::move(record), reply] {
          if (record.tag == forwarded_start_tag && *callback) {
            const ForwardedStart start = decode_forwarded_start(record.data);
            (*callback)(start.args, start.working_directory);
          }
          reply.send(RecordReply::handled);
        });
      });
  if (listener) listener_ = std::move(*listener);
}

void SingleInstance::release() {
  if (listener_) {
    listener_->stop();
    listener_.reset();
  }
  if (socket_) {
    socket_->close();
    socket_.reset();
  }
  if (lock_) {
    lock_->release();
    lock_.reset();
  }
}

Result<void> SingleInstance::reclaim() {
  if (role_ != StartRole::first) return fail("this process was not the first instance");
  if (lock_) return {};
  auto paths = instance_paths(options_.directory, options_.identifier);
  if (!paths) return std::unexpected(paths.error());
  auto lock = InstanceLock::try_acquire(paths->lock_file);
  if (!lock) return std::unexpected(lock.error());
  if (!*lock) return fail("another start holds the instance lock");
  lock_ = std::move(*lock);
  auto socket = ListeningSocket::open(paths->socket);
  if (!socket) return std::unexpected(socket.error());
  if (host_ != nullptr && callback_) {
    serve(std::move(*socket));
  } else {
    socket_ = std::move(*socket);
  }
  return {};
}

}  // namespace corvan::single_instance
