#include "single_instance/posix/listening_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "single_instance/posix/unix_socket.h"
#include "support/try.h"

namespace corvan::single_instance {

Result<ListeningSocket> ListeningSocket::open(const std::filesystem::path& path) {
  auto address = TRY(unix_socket_address(path));
  auto socket = TRY(new_stream_socket());

  ::unlink(path.c_str());
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return fail("cannot bind the instance socket: " + std::string(std::strerror(errno)));
  }
  struct stat status {};
  if (::chmod(path.c_str(), 0600) != 0 || ::stat(path.c_str(), &status) != 0 ||
      ::listen(socket.get(), SOMAXCONN) != 0) {
    const std::string reason = std::strerror(errno);
    ::unlink(path.c_str());
    return fail("cannot listen on the instance socket: " + reason);
  }
  return ListeningSocket(std::move(socket), path, status.st_dev, status.st_ino);
}

ListeningSocket ListeningSocket::adopt(int fd, std::filesystem::path path, dev_t device, ino_t inode) {
  return ListeningSocket(UniqueFd(fd), std::move(path), device, inode);
}

ListeningSocket::~ListeningSocket() {
  close();
}

void ListeningSocket::close() {
  if (!fd_.valid()) return;
  fd_.reset();
  struct stat status {};
  if (::lstat(path_.c_str(), &status) == 0 && status.st_dev == device_ && status.st_ino == inode_) {
    ::unlink(path_.c_str());
  }
}

}  // namespace corvan::single_instance
