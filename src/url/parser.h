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

// The host of the dummy records below.
inline constexpr std::string_view dummy_host = "dummy.invalid";

// Runs the parser with state_override on a dummy URL record, as the URL pattern canonicalisers do,
// and returns the record. The record is "<scheme>://dummy.invalid" with an empty path, cut where the
// component of that state begins: without its host for the hostname state, ending in "/?" or "/#"
// for the query and fragment states. For the opaque path state it is a new record: an empty scheme,
// no host and an empty opaque path. Tabs and newlines are removed from input; nothing is stripped.
std::expected<Url, ParseError> parse_dummy_with_state_override(std::string_view input, State state_override,
                                                               std::string_view scheme = "https");

}  // namespace corvan::url::detail
