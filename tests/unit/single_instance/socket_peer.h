// A hand-made peer of the instance socket, for sending records the real second start never would.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

namespace corvan::testing {

class SocketPeer {
 public:
  explicit SocketPeer(const std::filesystem::path& socket) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    // A generous limit so a broken listener fails the test instead of hanging it.
    timeval limit{.tv_sec = 30, .tv_usec = 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  }
  SocketPeer(const SocketPeer&) = delete;
  SocketPeer& operator=(const SocketPeer&) = delete;
  ~SocketPeer() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool connected() const { return connected_; }

  // Sends every byte; false when the listener closed the connection first.
  bool send(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t count = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (count <= 0) return false;
      done += static_cast<std::size_t>(count);
    }
    return true;
  }

  // Ends the sending direction, as a peer that has nothing more to say.
  void finish_sending() { ::shutdown(fd_, SHUT_WR); }

  // The one answer byte, or none when the connection was closed without one.
  std::optional<std::uint8_t> answer() {
    std::uint8_t byte = 0;
    const ssize_t count = ::recv(fd_, &byte, 1, 0);
    if (count != 1) return std::nullopt;
    return byte;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

}  // namespace corvan::testing
