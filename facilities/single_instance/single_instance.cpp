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

SingleInstance::SingleInstance(StartRole role, std::optional<InstanceLock> lock, std::filesystem::path socket)
    : role_(role), lock_(std::move(lock)), socket_(std::move(socket)) {}

SingleInstance::~SingleInstance() {
  release();
}

SingleInstance SingleInstance::standalone() {
  return SingleInstance(StartRole::standalone, std::nullopt, {});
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
    if (*lock) return SingleInstance(StartRole::first, std::move(*lock), paths->socket);

    const HandOverOutcome outcome = hand_over(paths->socket, *message, options.reply_limit);
    // Handled, refused or unanswered: the running instance had the start; this process ends either way.
    if (outcome != HandOverOutcome::no_listener)
      return SingleInstance(StartRole::forwarded, std::nullopt, {});
    if (Clock::now() >= give_up_at) return standalone();
    std::this_thread::sleep_for(listener_poll_interval);
  }
}

void SingleInstance::start_forwarding(host::Host& host, ForwardingCallback callback) {
  if (role_ != StartRole::first || listener_) return;
  auto shared_callback = std::make_shared<ForwardingCallback>(std::move(callback));
  auto listener =
      ForwardingListener::start(socket_, [&host, shared_callback](ReceivedRecord record, PendingReply reply) {
        host.post([shared_callback, record = std::move(record), reply] {
          if (record.tag == forwarded_start_tag && *shared_callback) {
            const ForwardedStart start = decode_forwarded_start(record.data);
            (*shared_callback)(start.args, start.working_directory);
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
  if (lock_) {
    lock_->release();
    lock_.reset();
  }
}

}  // namespace corvan::single_instance
