// A strict reader for RFC 3339 date-time text (the "date-time" production of section 5.6), as release
// manifests give the publication date: 2024-05-01T12:30:00Z, 2024-05-01T12:30:00.250+02:00.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/error.h"

namespace corvan::update_client {

struct Rfc3339Time {
  std::int64_t unix_seconds = 0;    // the instant, seconds since 1970-01-01T00:00:00Z
  std::uint32_t nanoseconds = 0;    // fraction of the second; digits past the ninth are dropped
  std::int32_t offset_minutes = 0;  // the offset from UTC the text was written in

  friend bool operator==(const Rfc3339Time&, const Rfc3339Time&) = default;
};

// "T" and "Z" may be lower case, as the RFC allows; nothing else is lenient: no space separator, no
// missing seconds or offset, no surrounding white space. A leap second (second 60) is accepted and
// counted as the first second of the next minute. The error says what is wrong and where.
Result<Rfc3339Time> parse_rfc3339(std::string_view text);

}  // namespace corvan::update_client
