// How a forwarded-start record travels over the instance socket: an 8-byte header (the data tag, then
// the byte count of the data, each a 32-bit little-endian number), then the data. The running instance
// answers with one byte once it is done with the record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvan::single_instance {

inline constexpr std::size_t record_header_size = 8;

// The largest data the running instance accepts. A Linux command line is at most a few MiB
// (ARG_MAX); a forwarded start that needs more than this is refused rather than buffered.
inline constexpr std::uint32_t max_record_data_size = 1024 * 1024;

struct RecordHeader {
  std::uint32_t tag = 0;
  std::uint32_t byte_count = 0;
  friend bool operator==(const RecordHeader&, const RecordHeader&) = default;
};

// The running instance's answer.
enum class RecordReply : std::uint8_t {
  refused = 0,  // oversized, or not readable
  handled = 1,  // the record was read and, for a forwarded start, the forwarding callback has run
};

std::array<std::uint8_t, record_header_size> encode_record_header(RecordHeader header);
RecordHeader decode_record_header(const std::array<std::uint8_t, record_header_size>& bytes);

// Header and data as one message. The data must fit the 32-bit byte count; none otherwise.
std::optional<std::string> encode_record(std::uint32_t tag, std::string_view data);

}  // namespace corvan::single_instance
