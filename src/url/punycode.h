// Punycode (RFC 3492) for IDNA labels, in O(n log n) time for any label length: positions are
// counted with a Fenwick tree instead of rescanning the label for every code point.
#pragma once

#include <string>
#include <string_view>

namespace corvan::url::detail {

// Appends the Punycode form of a label (without the "xn--" prefix). False, with out unspecified,
// when an intermediate value overflows (a label far beyond any DNS limit).
bool punycode_encode(std::u32string_view label, std::string& out);

// Decodes a Punycode label (without the "xn--" prefix) into out. False for malformed input,
// overflow, or a result that is not a sequence of scalar values.
bool punycode_decode(std::string_view encoded, std::u32string& out);

}  // namespace corvan::url::detail
