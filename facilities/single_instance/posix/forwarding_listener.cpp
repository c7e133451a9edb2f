#include "single_instance/posix/forwarding_listener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "single_instance/posix/unix_socket.h"
#include "support/try.h"

namespace corvan::single_instance {

PendingReply::PendingReply(UniqueFd connection)
    : connection_(std::make_shared<UniqueFd>(std::move(connection))) {}

void PendingReply::send(RecordReply reply) const {
  if (!connection_->valid()) return;
  const auto byte = static_cast<std::uint8_t>(reply);
  // One byte into an empty socket buffer never blocks; a peer that has gone is simply skipped.
  (void)::send(connection_->get(), &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
  connection_->reset();
}

Result<std::unique_ptr<ForwardingListener>> ForwardingListener::start(ListeningSocket socket,
                                                                      RecordHandler handler) {
  if (!socket.valid()) return fail("no instance socket to listen on");
  UniqueFd stop_event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!stop_event.valid()) return fail("cannot create the listener's stop event");
  std::unique_ptr<ForwardingListener> listener(
      new ForwardingListener(std::move(socket), std::move(stop_event), std::move(handler)));
  listener->thread_ = std::thread([raw = listener.get()] { raw->accept_loop(); });
  return listener;
}

Result<std::unique_ptr<ForwardingListener>> ForwardingListener::start(const std::filesystem::path& path,
                                                                      RecordHandler handler) {
  auto socket = TRY(ListeningSocket::open(path));
  return start(std::move(socket), std::move(handler));
}

ForwardingListener::ForwardingListener(ListeningSocket listening, UniqueFd stop_event, RecordHandler handler)
    : listening_(std::move(listening)), stop_event_(std::move(stop_event)), handler_(std::move(handler)) {}

ForwardingListener::~ForwardingListener() {
  stop();
}

void ForwardingListener::stop() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    (void)::write(stop_event_.get(), &one, sizeof(one));
    thread_.join();
  }
  listening_.close();
}

void ForwardingListener::accept_loop() {
  while (true) {
    pollfd fds[2] = {{listening_.fd(), POLLIN, 0}, {stop_event_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if ((fds[1].revents & POLLIN) != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    UniqueFd connection(::accept4(listening_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.valid()) continue;  // the peer went away, or a transient shortage: keep listening
    serve(std::move(connection));
  }
}

void ForwardingListener::serve(UniqueFd connection) {
  // Closed unanswered: nothing of another user's is read.
  if (peer_user(connection.get()) != ::geteuid()) return;
  const Clock::time_point deadline = Clock::now() + peer_read_limit;
  std::array<std::uint8_t, record_header_size> header_bytes{};
  if (read_exact(connection.get(), header_bytes.data(), header_bytes.size(), deadline, stop_event_.get()) !=
      IoOutcome::done) {
    return;
  }
  const RecordHeader header = decode_record_header(header_bytes);
  if (header.byte_count > max_record_data_size) {
    PendingReply(std::move(connection)).send(RecordReply::refused);
    return;
  }
  ReceivedRecord record{.tag = header.tag, .data = std::string(header.byte_count, '\0')};
  if (read_exact(connection.get(), record.data.data(), record.data.size(), deadline, stop_event_.get()) !=
      IoOutcome::done) {
    return;
  }
  handler_(std::move(record), PendingReply(std::move(connection)));
}

}  // namespace corvan::single_instance
