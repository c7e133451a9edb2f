// Unicode character properties and NFC normalisation for host processing and URL patterns, read
// from the generated tables in unicode_data.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "url/unicode_data.h"

namespace corvan::url::unicode {

using unicode_data::BidiClass;
using unicode_data::IdnaStatus;
using unicode_data::JoiningType;

struct IdnaEntry {
  IdnaStatus status;
  std::u32string_view mapping;  // the replacement when status is mapped
  char32_t first, last;         // the run of code points sharing this entry
};

// The UTS #46 IDNA mapping table entry of a code point.
IdnaEntry idna_entry(char32_t c);

std::uint8_t combining_class(char32_t c);
BidiClass bidi_class(char32_t c);
JoiningType joining_type(char32_t c);
// General_Category Mark (Mn, Mc, Me).
bool is_mark(char32_t c);
bool is_id_start(char32_t c);
bool is_id_continue(char32_t c);

// Simple case folding (CaseFolding.txt statuses C and S); c itself when it does not fold.
char32_t simple_case_fold(char32_t c);
// Appends every code point other than `folded` whose simple case folding is `folded`.
void append_case_fold_sources(std::u32string& out, char32_t folded);

// Unicode Normalization Form C, in place.
void normalize_nfc(std::u32string& text);
bool is_nfc(std::u32string_view text);

}  // namespace corvan::url::unicode
