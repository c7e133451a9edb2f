// The basic URL parser as a state machine that writes the serialised URL straight into Url::buffer_.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "url/url.h"

namespace corvan::url::detail {

enum class State : std::uint8_t {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  hostname,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// Inputs longer than this fail to parse, which keeps every offset of the result within 32 bits.
inline constexpr std::size_t max_input_length = std::size_t{1} << 30;

// Parses input (leading and trailing C0 controls and spaces stripped, tabs and newlines removed)
// into a new URL.
std::expected<Url, ParseError> parse_url(std::string_view input, const Url* base);

// Runs the parser with a state override on a URL record the caller prepared: its buffer ends where
// the component written by that state begins, and the offsets before it are filled in. Tabs and
// newlines are removed from input; nothing is stripped.
std::expected<void, ParseError> parse_with_state_override(Url& url, std::string_view input,
                                                          State state_override);

}  // namespace corvan::url::detail
