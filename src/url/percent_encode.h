// Percent-encode sets and the encoding and decoding of bytes, for the URL parser and host processing.
//
// Every set contains all bytes from 0x80 up, so encoding a UTF-8 string byte by byte is the same as
// UTF-8 percent-encoding its code points.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvan::url::detail {

// One bit per percent-encode set; each set contains the previous ones where the standard nests them.
enum EncodeSet : std::uint8_t {
  c0_control_set = 1 << 0,
  fragment_set = 1 << 1,
  query_set = 1 << 2,
  special_query_set = 1 << 3,
  path_set = 1 << 4,
  userinfo_set = 1 << 5,
  component_set = 1 << 6,
};

struct EncodeTable {
  std::array<std::uint8_t, 256> sets{};
};

consteval EncodeTable make_encode_table() {
  EncodeTable table;
  auto add = [&](std::uint8_t set, std::string_view chars) {
    for (char c : chars) table.sets[static_cast<unsigned char>(c)] |= set;
  };
  for (int b = 0; b < 256; ++b) {
    if (b < 0x20 || b > 0x7E) table.sets[b] |= c0_control_set;
  }
  // Each set is its parent plus its own characters.
  for (int b = 0; b < 256; ++b) {
    if (table.sets[b] & c0_control_set) {
      table.sets[b] |= fragment_set | query_set | special_query_set | path_set | userinfo_set | component_set;
    }
  }
  add(fragment_set, " \"<>`");
  add(query_set | special_query_set | path_set | userinfo_set | component_set, " \"#<>");
  add(special_query_set, "'");
  add(path_set | userinfo_set | component_set, "?^`{}");
  add(userinfo_set | component_set, "/:;=@[\\]^|");
  add(component_set, "$%&+,");
  return table;
}

inline constexpr EncodeTable encode_table = make_encode_table();

inline bool in_set(unsigned char byte, EncodeSet set) {
  return (encode_table.sets[byte] & set) != 0;
}

inline constexpr char upper_hex_digits[] = "0123456789ABCDEF";

inline void append_percent_encoded_byte(std::string& out, unsigned char byte) {
  const char escaped[3] = {'%', upper_hex_digits[byte >> 4], upper_hex_digits[byte & 0xF]};
  out.append(escaped, 3);
}

// Appends input to out, percent-encoding every byte in the set. Runs of bytes outside the set are
// appended in one piece.
inline void append_percent_encoded(std::string& out, std::string_view input, EncodeSet set) {
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto byte = static_cast<unsigned char>(input[i]);
    if (in_set(byte, set)) {
      out.append(input.data() + run_start, i - run_start);
      append_percent_encoded_byte(out, byte);
      run_start = i + 1;
    }
  }
  out.append(input.data() + run_start, input.size() - run_start);
}

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline bool is_ascii_hex_digit(char c) {
  return hex_value(c) >= 0;
}
inline bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
inline bool is_ascii_alpha(char c) {
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
inline bool is_ascii_alphanumeric(char c) {
  return is_ascii_alpha(c) || is_ascii_digit(c);
}
inline char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Percent-decoding of a byte sequence: "%XY" with two hex digits becomes the byte 0xXY; anything else
// is kept as it is.
std::string percent_decode(std::string_view input);

}  // namespace corvan::url::detail
