// UTS #46 ToASCII with the URL standard's options: CheckBidi, CheckJoiners and nontransitional
// processing always; CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength when strict.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvan::url::detail {

// The ASCII form of a domain given as UTF-8 (ill-formed sequences count as U+FFFD), or nullopt
// when UTS #46 processing records an error. Time is O(n log n) in the length of the domain.
std::optional<std::string> uts46_to_ascii(std::string_view domain, bool strict);

// The same, appended to out (the URL being built, so the result needs no string of its own). False,
// with out unchanged, on an error.
bool append_uts46_to_ascii(std::string& out, std::string_view domain, bool strict);

}  // namespace corvan::url::detail
