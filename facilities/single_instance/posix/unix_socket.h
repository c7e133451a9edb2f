// Small pieces of Unix-domain stream socket handling shared by both ends of the instance socket.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>

#include "single_instance/posix/unique_fd.h"
#include "support/error.h"

namespace corvan::single_instance {

using Clock = std::chrono::steady_clock;

// The socket address of a path; fails when the path does not fit sun_path.
Result<sockaddr_un> unix_socket_address(const std::filesystem::path& path);

// A new stream socket, close-on-exec.
Result<UniqueFd> new_stream_socket();

// The effective user id of the process at the other end of a connected socket (SO_PEERCRED).
std::optional<uid_t> peer_user(int fd);

enum class IoOutcome { done, timed_out, closed, stopped, failed };

// Reads exactly `size` bytes, waiting no later than `deadline`. When stop_fd is not -1, a readable
// stop_fd ends the wait with `stopped`.
IoOutcome read_exact(int fd, void* buffer, std::size_t size, Clock::time_point deadline, int stop_fd = -1);

// Writes all bytes without raising SIGPIPE, waiting no later than `deadline`.
IoOutcome write_all(int fd, const void* buffer, std::size_t size, Clock::time_point deadline);

}  // namespace corvan::single_instance
