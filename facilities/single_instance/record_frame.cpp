#include "single_instance/record_frame.h"

#include <limits>

namespace corvan::single_instance {
namespace {

void put_u32_le(std::uint8_t* out, std::uint32_t value) {
  for (int index = 0; index < 4; ++index) out[index] = static_cast<std::uint8_t>(value >> (8 * index));
}

std::uint32_t get_u32_le(const std::uint8_t* in) {
  std::uint32_t value = 0;
  for (int index = 3; index >= 0; --index) value = (value << 8) | in[index];
  return value;
}

}  // namespace

std::array<std::uint8_t, record_header_size> encode_record_header(RecordHeader header) {
  std::array<std::uint8_t, record_header_size> bytes{};
  put_u32_le(bytes.data(), header.tag);
  put_u32_le(bytes.data() + 4, header.byte_count);
  return bytes;
}

RecordHeader decode_record_header(const std::array<std::uint8_t, record_header_size>& bytes) {
  return RecordHeader{.tag = get_u32_le(bytes.data()), .byte_count = get_u32_le(bytes.data() + 4)};
}

std::optional<std::string> encode_record(std::uint32_t tag, std::string_view data) {
  if (data.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  const auto header =
      encode_record_header(RecordHeader{.tag = tag, .byte_count = static_cast<std::uint32_t>(data.size())});
  std::string message(header.begin(), header.end());
  message.append(data);
  return message;
}

}  // namespace corvan::single_instance
