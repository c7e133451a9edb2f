// The second start's side of the instance socket: connect to the running instance, send the record and
// wait for its answer.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

namespace corvan::single_instance {

enum class HandOverOutcome {
  no_listener,  // nothing listens on the socket (yet), or the listener is not this user's process
  handled,      // the running instance ran the forwarding callback
  refused,      // the running instance refused the record (oversized)
  no_answer,    // the connection broke or the time limit passed before an answer came
};

// Sends one framed record (record_frame.h) to the socket and waits up to `limit`, from the start of
// the call, for the running instance's answer.
HandOverOutcome hand_over(const std::filesystem::path& socket, std::string_view message,
                          std::chrono::milliseconds limit);

}  // namespace corvan::single_instance
