#include "single_instance/posix/unix_socket.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvan::single_instance {
namespace {

int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// Waits until fd is ready for `events` (or stop_fd is readable). done means ready.
IoOutcome wait_for(int fd, short events, Clock::time_point deadline, int stop_fd) {
  while (true) {
    pollfd fds[2] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
    const int timeout = milliseconds_until(deadline);
    const int ready = ::poll(fds, stop_fd >= 0 ? 2 : 1, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return IoOutcome::failed;
    }
    if (stop_fd >= 0 && (fds[1].revents & POLLIN) != 0) return IoOutcome::stopped;
    if (fds[0].revents != 0) return IoOutcome::done;
    if (ready == 0 && timeout == 0) return IoOutcome::timed_out;
  }
}

}  // namespace

Result<sockaddr_un> unix_socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.empty() || text.size() >= sizeof(address.sun_path)) {
    return fail("the socket path does not fit a socket address: " + text);
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

Result<UniqueFd> new_stream_socket() {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return fail("cannot create a socket: " + std::string(std::strerror(errno)));
  return fd;
}

std::optional<uid_t> peer_user(int fd) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof(credentials)) {
    return std::nullopt;
  }
  return credentials.uid;
}

IoOutcome read_exact(int fd, void* buffer, std::size_t size, Clock::time_point deadline, int stop_fd) {
  auto* bytes = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    if (const IoOutcome ready = wait_for(fd, POLLIN, deadline, stop_fd); ready != IoOutcome::done)
      return ready;
    const ssize_t count = ::recv(fd, bytes + done, size - done, MSG_DONTWAIT);
    if (count == 0) return IoOutcome::closed;
    if (count < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return errno == ECONNRESET ? IoOutcome::closed : IoOutcome::failed;
    }
    done += static_cast<std::size_t>(count);
  }
  return IoOutcome::done;
}

IoOutcome write_all(int fd, const void* buffer, std::size_t size, Clock::time_point deadline) {
  const auto* bytes = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    if (const IoOutcome ready = wait_for(fd, POLLOUT, deadline, -1); ready != IoOutcome::done) return ready;
    const ssize_t count = ::send(fd, bytes + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (count < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return (errno == EPIPE || errno == ECONNRESET) ? IoOutcome::closed : IoOutcome::failed;
    }
    done += static_cast<std::size_t>(count);
  }
  return IoOutcome::done;
}

}  // namespace corvan::single_instance
