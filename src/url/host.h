// Host parsing and serialisation: domains (through IDNA), IPv4 in all its number forms, IPv6 and
// opaque hosts.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace corvan::url::detail {

using Ipv6Address = std::array<std::uint16_t, 8>;

// Parses input as a host and appends its serialisation to out. On failure out is left as it was.
std::expected<HostKind, ParseError> append_parsed_host(std::string& out, std::string_view input,
                                                       bool is_opaque);

// The IPv4 parser; nullopt on failure. Input is an ASCII domain.
std::optional<std::uint32_t> parse_ipv4(std::string_view input);
// The IPv6 parser, for the text between the brackets.
std::optional<Ipv6Address> parse_ipv6(std::string_view input);
void append_ipv4(std::string& out, std::uint32_t address);
// Lower-case hex pieces, the first longest run of two or more zero pieces written as "::".
void append_ipv6(std::string& out, const Ipv6Address& address);

// Whether the last label of an ASCII domain (ignoring one trailing empty label) is a number, which
// sends the domain to the IPv4 parser.
bool ends_in_a_number(std::string_view domain);

bool is_forbidden_host_code_point(unsigned char c);
bool is_forbidden_domain_code_point(unsigned char c);

}  // namespace corvan::url::detail
