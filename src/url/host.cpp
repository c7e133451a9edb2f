#include "url/host.h"

#include <algorithm>
#include <charconv>

#include "support/try.h"
#include "url/idna.h"
#include "url/percent_encode.h"
#include "url/utf8.h"

namespace corvan::url::detail {

namespace {

std::unexpected<ParseError> host_error(std::string message) {
  return std::unexpected(ParseError{std::move(message)});
}

struct ByteTable {
  std::array<bool, 256> forbidden_host{}, forbidden_domain{};
  // The lower-case form of each byte that may stand in a domain as it is; 0 for the others:
  // non-ASCII bytes and "%", which need the full domain path, and forbidden code points.
  std::array<char, 256> plain_domain_lower{};
};

consteval ByteTable make_byte_table() {
  ByteTable table;
  for (unsigned char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17)) table.forbidden_host[c] = true;
  for (int b = 0; b < 256; ++b) {
    table.forbidden_domain[b] = table.forbidden_host[b] || b <= 0x1F || b == '%' || b == 0x7F;
    if (b < 0x80 && !table.forbidden_domain[b]) {
      table.plain_domain_lower[b] = static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
    }
  }
  return table;
}

constexpr ByteTable byte_table = make_byte_table();

bool contains_forbidden_domain_code_point(std::string_view domain) {
  return std::any_of(domain.begin(), domain.end(),
                     [](char c) { return byte_table.forbidden_domain[static_cast<unsigned char>(c)]; });
}

// ASCII domains skip UTS #46: for them ToASCII comes down to lower-casing (and the URL standard does
// not validate their labels, "xn--" ones included).
void append_ascii_lowercase(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out.append(text);
  for (std::size_t i = start; i < out.size(); ++i) out[i] = ascii_lower(out[i]);
}

// Domain to ASCII appended to out, with the forbidden-code-point and empty-result checks.
std::expected<void, ParseError> append_domain_to_ascii(std::string& out, std::string_view domain,
                                                       bool be_strict) {
  const std::size_t start = out.size();
  if (!be_strict && is_ascii(domain)) {
    append_ascii_lowercase(out, domain);
  } else if (!append_uts46_to_ascii(out, domain, be_strict)) {
    return host_error("invalid domain");
  }
  const std::string_view result(out.data() + start, out.size() - start);
  if (result.empty()) {
    out.resize(start);
    return host_error("empty host");
  }
  if (contains_forbidden_domain_code_point(result)) {
    out.resize(start);
    return host_error("forbidden domain code point");
  }
  return {};
}

// Parses one IPv4 part: decimal, "0x" hex or "0" octal. Values beyond 32 bits saturate, which is
// enough to reject them. nullopt on failure.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  if (input.empty()) return 0;
  constexpr std::uint64_t saturated = std::uint64_t{1} << 40;
  std::uint64_t value = 0;
  for (char c : input) {
    int digit = -1;
    if (radix == 16) {
      digit = hex_value(c);
    } else if (c >= '0' && c < static_cast<char>('0' + radix)) {
      digit = c - '0';
    }
    if (digit < 0) return std::nullopt;
    value =
        std::min(value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit), saturated);
  }
  return value;
}

std::expected<HostKind, ParseError> append_opaque_host(std::string& out, std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c)))
      return host_error("forbidden host code point");
  }
  append_percent_encoded(out, input, c0_control_set);
  return input.empty() ? HostKind::empty : HostKind::opaque;
}

// The common case in one pass: an ASCII host without percent-escapes is copied lower-cased while
// checking for forbidden code points. False (with out unchanged) when the host needs the full path.
bool append_plain_ascii_domain(std::string& out, std::string_view input, bool* forbidden) {
  const std::size_t start = out.size();
  out.resize(start + input.size());
  char* target = out.data() + start;
  bool is_forbidden = false;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto byte = static_cast<unsigned char>(input[i]);
    if (const char lower = byte_table.plain_domain_lower[byte]; lower != 0) {
      target[i] = lower;
      continue;
    }
    if (byte >= 0x80 || byte == '%') {
      out.resize(start);
      return false;
    }
    is_forbidden = true;
  }
  if (is_forbidden) out.resize(start);
  *forbidden = is_forbidden;
  return true;
}

std::expected<HostKind, ParseError> append_domain_host(std::string& out, std::string_view input) {
  const std::size_t start = out.size();
  bool forbidden = false;
  if (append_plain_ascii_domain(out, input, &forbidden)) {
    if (forbidden) return host_error("forbidden domain code point");
  } else {
    std::string decoded;
    std::string_view domain = input;
    if (input.find('%') != std::string_view::npos) {
      decoded = percent_decode(input);
      // Percent-decoded bytes are read as UTF-8; ill-formed sequences become U+FFFD.
      if (valid_utf8_prefix(decoded) != decoded.size()) decoded = repair_utf8(decoded);
      domain = decoded;
    }
    TRY(append_domain_to_ascii(out, domain, false));
  }
  const std::string_view ascii(out.data() + start, out.size() - start);
  if (!ends_in_a_number(ascii)) return HostKind::domain;
  const auto address = parse_ipv4(ascii);
  out.resize(start);
  if (!address) return host_error("invalid IPv4 address");
  append_ipv4(out, *address);
  return HostKind::ipv4;
}

}  // namespace

bool is_forbidden_host_code_point(unsigned char c) {
  return byte_table.forbidden_host[c];
}

bool is_forbidden_domain_code_point(unsigned char c) {
  return byte_table.forbidden_domain[c];
}

bool ends_in_a_number(std::string_view domain) {
  if (domain.empty()) return false;
  if (domain.back() == '.') {
    domain.remove_suffix(1);
    if (domain.empty()) return false;
  }
  const std::size_t dot = domain.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  // Only a label that starts with a digit can be a number (decimal, "0x" hex or "0" octal).
  if (last.empty() || !is_ascii_digit(last.front())) return false;
  if (std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  if (input.empty()) return std::nullopt;
  while (true) {
    const std::size_t dot = input.find('.');
    const std::string_view part = input.substr(0, dot);
    if (count == 4) return std::nullopt;
    const auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    input.remove_prefix(dot + 1);
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t last = numbers[count - 1];
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t address = last;
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
  Ipv6Address address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  const std::size_t end = input.size();
  auto at = [&](std::size_t i) -> char { return i < end ? input[i] : '\0'; };

  if (at(pointer) == ':') {
    if (pointer + 1 >= end || input[pointer + 1] != ':') return std::nullopt;
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (pointer < end) {
    if (piece_index == 8) return std::nullopt;
    if (input[pointer] == ':') {
      if (compress) return std::nullopt;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && pointer < end && is_ascii_hex_digit(input[pointer])) {
      value = value * 16 + static_cast<unsigned>(hex_value(input[pointer]));
      ++pointer;
      ++length;
    }
    if (pointer < end && input[pointer] == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0) return std::nullopt;
      pointer -= length;
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (pointer < end) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (input[pointer] == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        if (!is_ascii_digit(at(pointer))) return std::nullopt;
        while (pointer < end && is_ascii_digit(input[pointer])) {
          const int number = input[pointer] - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (pointer < end && input[pointer] == ':') {
      ++pointer;
      if (pointer >= end) return std::nullopt;
    } else if (pointer < end) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

void append_ipv4(std::string& out, std::uint32_t address) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    char digits[3];  // one byte: at most "255"
    const char* end = std::to_chars(digits, digits + sizeof digits, (address >> shift) & 0xFF).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
    if (shift != 0) out.push_back('.');
  }
}

void append_ipv6(std::string& out, const Ipv6Address& address) {
  // The first longest run of at least two zero pieces is compressed.
  std::size_t compress = address.size(), best_length = 1;
  for (std::size_t i = 0; i < address.size();) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < address.size() && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_length = j - i;
      compress = i;
    }
    i = j;
  }
  out.push_back('[');
  bool ignore0 = false;
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (i == compress) {
      out.append(i == 0 ? "::" : ":");
      ignore0 = true;
      continue;
    }
    char text[4];
    const auto result = std::to_chars(text, text + sizeof text, address[i], 16);
    out.append(text, static_cast<std::size_t>(result.ptr - text));
    if (i != address.size() - 1) out.push_back(':');
  }
  out.push_back(']');
}

std::expected<HostKind, ParseError> append_parsed_host(std::string& out, std::string_view input,
                                                       bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return host_error("unclosed IPv6 address");
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return host_error("invalid IPv6 address");
    append_ipv6(out, *address);
    return HostKind::ipv6;
  }
  if (is_opaque) return append_opaque_host(out, input);
  if (input.empty()) return host_error("empty host");
  return append_domain_host(out, input);
}

}  // namespace corvan::url::detail

namespace corvan::url {

std::expected<std::string, ParseError> parse_host(std::string_view input, bool is_opaque) {
  std::string out;
  TRY(detail::append_parsed_host(out, input, is_opaque));
  return out;
}

std::expected<std::string, ParseError> domain_to_ascii(std::string_view domain, bool be_strict) {
  std::string out;
  TRY(detail::append_domain_to_ascii(out, domain, be_strict));
  return out;
}

}  // namespace corvan::url
