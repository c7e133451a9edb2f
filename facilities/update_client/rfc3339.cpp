#include "update_client/rfc3339.h"

#include <chrono>
#include <optional>
#include <string>

namespace corvan::update_client {
namespace {

// Walks the text left to right; every read names the byte position it failed at.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<Error> digits(std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (at_end()) return Error{"the text ends early, expected a digit at byte " + std::to_string(pos_)};
      const char c = text_[pos_];
      if (c < '0' || c > '9') return unexpected("a digit");
      value = value * 10 + (c - '0');
      ++pos_;
    }
    return std::nullopt;
  }

  // `wanted`, or `alternative` when one is given (the lower-case "t" and "z" the RFC allows).
  std::optional<Error> literal(char wanted, char alternative = 0) {
    if (at_end()) {
      return Error{std::string("the text ends early, expected '") + wanted + "' at byte " +
                   std::to_string(pos_)};
    }
    const char c = text_[pos_];
    if (c != wanted && (alternative == 0 || c != alternative))
      return unexpected(std::string("'") + wanted + "'");
    ++pos_;
    return std::nullopt;
  }

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  void skip() { ++pos_; }
  std::size_t position() const { return pos_; }

  Error unexpected(const std::string& wanted) const {
    return Error{"unexpected character at byte " + std::to_string(pos_) + ", expected " + wanted};
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

#define CORVAN_READ(expression)                       \
  do {                                                \
    if (auto read_error = (expression)) {             \
      return std::unexpected(std::move(*read_error)); \
    }                                                 \
  } while (false)

}  // namespace

Result<Rfc3339Time> parse_rfc3339(std::string_view text) {
  Reader reader(text);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  CORVAN_READ(reader.digits(4, year));
  CORVAN_READ(reader.literal('-'));
  CORVAN_READ(reader.digits(2, month));
  CORVAN_READ(reader.literal('-'));
  CORVAN_READ(reader.digits(2, day));
  CORVAN_READ(reader.literal('T', 't'));
  CORVAN_READ(reader.digits(2, hour));
  CORVAN_READ(reader.literal(':'));
  CORVAN_READ(reader.digits(2, minute));
  CORVAN_READ(reader.literal(':'));
  CORVAN_READ(reader.digits(2, second));

  std::uint32_t nanoseconds = 0;
  if (!reader.at_end() && reader.peek() == '.') {
    reader.skip();
    std::size_t fraction_digits = 0;
    while (!reader.at_end() && reader.peek() >= '0' && reader.peek() <= '9') {
      if (fraction_digits < 9)
        nanoseconds = nanoseconds * 10 + static_cast<std::uint32_t>(reader.peek() - '0');
      ++fraction_digits;
      reader.skip();
    }
    if (fraction_digits == 0) {
      return std::unexpected(reader.at_end() ? Error{"the text ends early, expected a digit at byte " +
                                                     std::to_string(reader.position())}
                                             : reader.unexpected("a digit"));
    }
    for (std::size_t i = fraction_digits; i < 9; ++i) nanoseconds *= 10;
  }

  int offset_minutes = 0;
  if (reader.at_end()) {
    return fail("the text ends early, expected a time offset at byte " + std::to_string(reader.position()));
  }
  if (reader.peek() == 'Z' || reader.peek() == 'z') {
    reader.skip();
  } else if (reader.peek() == '+' || reader.peek() == '-') {
    const int sign = reader.peek() == '-' ? -1 : 1;
    reader.skip();
    int offset_hour = 0, offset_minute = 0;
    CORVAN_READ(reader.digits(2, offset_hour));
    CORVAN_READ(reader.literal(':'));
    CORVAN_READ(reader.digits(2, offset_minute));
    if (offset_hour > 23 || offset_minute > 59) return fail("the time offset is out of range");
    offset_minutes = sign * (offset_hour * 60 + offset_minute);
  } else {
    return std::unexpected(reader.unexpected("'Z', '+' or '-'"));
  }
  if (!reader.at_end())
    return fail("unexpected text after the date and time at byte " + std::to_string(reader.position()));

  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  if (month < 1 || month > 12) return fail("the month is out of range");
  if (!date.ok()) return fail("the day is out of range for its month");
  if (hour > 23) return fail("the hour is out of range");
  if (minute > 59) return fail("the minute is out of range");
  if (second > 60) return fail("the second is out of range");

  const auto days = std::chrono::sys_days(date).time_since_epoch().count();
  Rfc3339Time time;
  time.unix_seconds = static_cast<std::int64_t>(days) * 86400 + hour * 3600 + minute * 60 + second -
                      static_cast<std::int64_t>(offset_minutes) * 60;
  time.nanoseconds = nanoseconds;
  time.offset_minutes = offset_minutes;
  return time;
}

#undef CORVAN_READ

}  // namespace corvan::update_client
