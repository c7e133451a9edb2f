#include "update_client/rfc3339.h"

#include <gtest/gtest.h>

#include <string>

namespace corvan::update_client {
namespace {

TEST(Rfc3339, ValidTexts) {
  const struct {
    std::string_view text;
    std::int64_t unix_seconds;
    std::uint32_t nanoseconds;
    std::int32_t offset_minutes;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0, 0, 0},
      {"2024-05-01T12:30:00Z", 1714566600, 0, 0},
      {"2024-05-01t12:30:00z", 1714566600, 0, 0},
      {"2024-05-01T14:30:00+02:00", 1714566600, 0, 120},
      {"2024-05-01T07:00:00-05:30", 1714566600, 0, -330},
      {"2024-05-01T12:30:00.5Z", 1714566600, 500000000, 0},
      {"2024-05-01T12:30:00.123456789Z", 1714566600, 123456789, 0},
      {"2024-05-01T12:30:00.1234567891234Z", 1714566600, 123456789, 0},
      {"2024-02-29T00:00:00Z", 1709164800, 0, 0},
      {"2000-02-29T00:00:00Z", 951782400, 0, 0},
      {"1969-12-31T23:59:59Z", -1, 0, 0},
      {"2016-12-31T23:59:60Z", 1483228800, 0, 0},
      {"0000-01-01T00:00:00Z", -62167219200, 0, 0},
      {"9999-12-31T23:59:59+23:59", 253402300799 - (23 * 60 + 59) * 60, 0, 1439},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const auto parsed = parse_rfc3339(c.text);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->unix_seconds, c.unix_seconds);
    EXPECT_EQ(parsed->nanoseconds, c.nanoseconds);
    EXPECT_EQ(parsed->offset_minutes, c.offset_minutes);
  }
}

TEST(Rfc3339, InvalidTexts) {
  const struct {
    std::string_view text;
    std::string_view message;
  } cases[] = {
      {"", "the text ends early, expected a digit at byte 0"},
      {"2024-05-01", "the text ends early, expected 'T' at byte 10"},
      {"2024-05-01 12:30:00Z", "unexpected character at byte 10, expected 'T'"},
      {"2024-05-01T12:30Z", "unexpected character at byte 16, expected ':'"},
      {"2024-05-01T12:30:00", "the text ends early, expected a time offset at byte 19"},
      {"2024-05-01T12:30:00+0200", "unexpected character at byte 22, expected ':'"},
      {"2024-05-01T12:30:00+02", "the text ends early, expected ':' at byte 22"},
      {"2024-05-01T12:30:00.Z", "unexpected character at byte 20, expected a digit"},
      {"2024-05-01T12:30:00.", "the text ends early, expected a digit at byte 20"},
      {"2024-05-01T12:30:00ZZ", "unexpected text after the date and time at byte 20"},
      {" 2024-05-01T12:30:00Z", "unexpected character at byte 0, expected a digit"},
      {"2024-05-01T12:30:00Z ", "unexpected text after the date and time at byte 20"},
      {"24-05-01T12:30:00Z", "unexpected character at byte 2, expected a digit"},
      {"2024-5-01T12:30:00Z", "unexpected character at byte 6, expected a digit"},
      {"2024-05-01T12:30:00UTC", "unexpected character at byte 19, expected 'Z', '+' or '-'"},
      {"2024-13-01T00:00:00Z", "the month is out of range"},
      {"2024-00-01T00:00:00Z", "the month is out of range"},
      {"2023-02-29T00:00:00Z", "the day is out of range for its month"},
      {"2024-04-31T00:00:00Z", "the day is out of range for its month"},
      {"2024-04-00T00:00:00Z", "the day is out of range for its month"},
      {"2024-04-01T24:00:00Z", "the hour is out of range"},
      {"2024-04-01T23:60:00Z", "the minute is out of range"},
      {"2024-04-01T23:59:61Z", "the second is out of range"},
      {"2024-04-01T23:59:59+24:00", "the time offset is out of range"},
      {"2024-04-01T23:59:59-00:60", "the time offset is out of range"},
      {"2024-04-01T23:59:59\xEF\xBC\xBA", "unexpected character at byte 19, expected 'Z', '+' or '-'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const auto parsed = parse_rfc3339(c.text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message, c.message);
  }
}

}  // namespace
}  // namespace corvan::update_client
