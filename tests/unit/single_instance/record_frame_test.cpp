#include "single_instance/record_frame.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace corvan::single_instance {
namespace {

using namespace std::string_literals;

TEST(RecordFrame, HeaderIsTagThenCountLittleEndian) {
  const auto bytes = encode_record_header({.tag = 1542, .byte_count = 0x01020304});
  const std::array<std::uint8_t, 8> expected = {0x06, 0x06, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(decode_record_header(bytes), (RecordHeader{.tag = 1542, .byte_count = 0x01020304}));
}

TEST(RecordFrame, MessageIsHeaderFollowedByData) {
  const auto message = encode_record(7, "ab\0"s);
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(*message, "\x07\0\0\0\x03\0\0\0ab\0"s);
}

}  // namespace
}  // namespace corvan::single_instance
