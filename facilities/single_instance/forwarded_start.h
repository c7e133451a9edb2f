// The forwarded-start record: what a second start hands to the running instance. Its data is UTF-8
// text: the sender's working directory, "|", the sender's arguments (program path first) joined with
// "|", then one zero byte. Nothing is escaped, so an argument that contains "|" arrives as several.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvan::single_instance {

// The data tag that marks a record as a forwarded start; records with any other tag are not acted on.
inline constexpr std::uint32_t forwarded_start_tag = 1542;

struct ForwardedStart {
  std::string working_directory;
  std::vector<std::string> args;  // program path first; may be empty
  friend bool operator==(const ForwardedStart&, const ForwardedStart&) = default;
};

// The record's data, terminating zero byte included (its size is the record's byte count). A working
// directory that is not valid UTF-8 is sent as the empty text; arguments are sent as they are and
// repaired by the receiver.
std::string encode_forwarded_start(std::string_view working_directory, std::span<const std::string> args);

// Reads the data as a zero-terminated byte string (bytes from the first zero on are ignored; without
// a zero all of it counts), decodes it as UTF-8 replacing ill-formed sequences with U+FFFD, and splits
// the text at every "|": the first part is the working directory, the others the arguments in order.
ForwardedStart decode_forwarded_start(std::string_view data);

}  // namespace corvan::single_instance
