#include "single_instance/posix/handover_client.h"

#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "single_instance/posix/unix_socket.h"
#include "single_instance/record_frame.h"

namespace corvan::single_instance {
namespace {

// A blocking connect waits while the listener's backlog is full; the send time-out bounds that wait.
void limit_blocking_connect(int fd, std::chrono::milliseconds limit) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
  timeval timeout{.tv_sec = static_cast<time_t>(micros / 1'000'000),
                  .tv_usec = static_cast<suseconds_t>(micros % 1'000'000)};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
}

}  // namespace

HandOverOutcome hand_over(const std::filesystem::path& socket, std::string_view message,
                          std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  auto address = unix_socket_address(socket);
  if (!address) return HandOverOutcome::no_listener;
  auto fd = new_stream_socket();
  if (!fd) return HandOverOutcome::no_listener;
  limit_blocking_connect(fd->get(), limit);
  int connected = 0;
  do {
    connected = ::connect(fd->get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address));
  } while (connected != 0 && errno == EINTR);
  if (connected != 0) {
    return (errno == EAGAIN || errno == ETIMEDOUT) ? HandOverOutcome::no_answer
                                                   : HandOverOutcome::no_listener;
  }
  // The directory is the user's own, but only a process of this user may receive the command line.
  if (peer_user(fd->get()) != ::geteuid()) return HandOverOutcome::no_listener;

  if (write_all(fd->get(), message.data(), message.size(), deadline) != IoOutcome::done) {
    return HandOverOutcome::no_answer;
  }
  std::uint8_t reply = 0;
  if (read_exact(fd->get(), &reply, 1, deadline) != IoOutcome::done) return HandOverOutcome::no_answer;
  return reply == static_cast<std::uint8_t>(RecordReply::handled) ? HandOverOutcome::handled
                                                                  : HandOverOutcome::refused;
}

}  // namespace corvan::single_instance
