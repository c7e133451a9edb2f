// The running instance's side of the instance socket. A background thread accepts connections, admits
// only processes of the same user (SO_PEERCRED), reads one framed record from each (the data bounded by
// max_record_data_size) and hands it on; the event loop is never blocked by a peer. The answer goes
// back to the peer when the handler is done with the record (PendingReply), so the sender can wait
// until its start has been handled.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "single_instance/posix/listening_socket.h"
#include "single_instance/posix/unique_fd.h"
#include "single_instance/record_frame.h"
#include "support/error.h"

namespace corvan::single_instance {

// The connection a record came on. Sends the answer at most once; one that is dropped without
// answering closes the connection, which the sender reads as "no answer". Copies share the connection.
class PendingReply {
 public:
  explicit PendingReply(UniqueFd connection);
  void send(RecordReply reply) const;

 private:
  std::shared_ptr<UniqueFd> connection_;
};

struct ReceivedRecord {
  std::uint32_t tag = 0;
  std::string data;
};

// Runs on the listener thread: it must hand the record over quickly (e.g. post it to the main loop).
using RecordHandler = std::function<void(ReceivedRecord record, PendingReply reply)>;

class ForwardingListener {
 public:
  // How long one peer may take to send its record before the listener drops it and moves on.
  static constexpr std::chrono::milliseconds peer_read_limit{2000};

  // Starts the thread on a listening socket; connections already queued on it are served first.
  static Result<std::unique_ptr<ForwardingListener>> start(ListeningSocket socket, RecordHandler handler);
  // Opens the socket at `path` (ListeningSocket::open), then starts as above.
  static Result<std::unique_ptr<ForwardingListener>> start(const std::filesystem::path& path,
                                                           RecordHandler handler);
  ~ForwardingListener();
  ForwardingListener(const ForwardingListener&) = delete;
  ForwardingListener& operator=(const ForwardingListener&) = delete;

  // Stops the thread, closes the socket and removes its file. Safe to call more than once.
  void stop();

 private:
  ForwardingListener(ListeningSocket listening, UniqueFd stop_event, RecordHandler handler);
  void accept_loop();
  void serve(UniqueFd connection);

  ListeningSocket listening_;
  UniqueFd stop_event_;
  RecordHandler handler_;
  std::thread thread_;
};

}  // namespace corvan::single_instance
