// The running instance's bound and listening instance socket, before and while the listener serves it.
// It is made right after the instance lock is taken, so that the kernel queues the connections of later
// starts from then on, even while this instance is still loading the rest of the program; the listener
// accepts them once it runs.
#pragma once

#include <sys/types.h>

#include <filesystem>

#include "single_instance/posix/unique_fd.h"
#include "support/error.h"

namespace corvan::single_instance {

class ListeningSocket {
 public:
  // Binds the socket (removing a stale one: the caller holds the instance lock, so nobody else may
  // listen there), closes it to other users and listens.
  static Result<ListeningSocket> open(const std::filesystem::path& path);

  // Takes over a socket that another part of this process bound at `path` (see `release_fd`).
  static ListeningSocket adopt(int fd, std::filesystem::path path, dev_t device, ino_t inode);

  ListeningSocket(ListeningSocket&&) = default;
  ListeningSocket& operator=(ListeningSocket&&) = default;
  // Closes the socket and removes its file (close()).
  ~ListeningSocket();

  int fd() const { return fd_.get(); }
  bool valid() const { return fd_.valid(); }
  const std::filesystem::path& path() const { return path_; }
  dev_t device() const { return device_; }
  ino_t inode() const { return inode_; }

  // Closes the socket and removes its file, unless the file is no longer the one this socket made.
  // Safe to call more than once.
  void close();
  // Gives up ownership of the descriptor without closing it or removing the file.
  int release_fd() { return fd_.release(); }

 private:
  ListeningSocket(UniqueFd fd, std::filesystem::path path, dev_t device, ino_t inode)
      : fd_(std::move(fd)), path_(std::move(path)), device_(device), inode_(inode) {}

  UniqueFd fd_;
  std::filesystem::path path_;
  // The socket file this socket made, so close() never removes somebody else's.
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace corvan::single_instance
