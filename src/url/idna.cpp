#include "url/idna.h"

#include <algorithm>
#include <vector>

#include "url/punycode.h"
#include "url/unicode.h"
#include "url/utf8.h"

namespace corvan::url::detail {

namespace {

using unicode::BidiClass;
using unicode::IdnaStatus;
using unicode::JoiningType;

constexpr char32_t zero_width_non_joiner = 0x200C, zero_width_joiner = 0x200D;
constexpr std::uint8_t virama_combining_class = 9;
constexpr std::size_t max_label_length = 63, max_domain_length = 253;

bool is_ascii_label(std::u32string_view label) {
  return std::all_of(label.begin(), label.end(), [](char32_t c) { return c < 0x80; });
}

bool starts_with_ace_prefix(std::u32string_view label) {
  return label.size() >= 4 && (label[0] == U'x' || label[0] == U'X') &&
         (label[1] == U'n' || label[1] == U'N') && label[2] == U'-' && label[3] == U'-';
}

bool is_std3_ascii(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'-';
}

// The mapping step: ignored code points dropped, mapped ones replaced. False at the first
// disallowed code point, which would fail validation in whatever label it ends up. (The STD3 rules
// of strict mode apply later, to the normalised labels: "=" followed by U+0338 composes to U+2260.)
bool map_domain(std::u32string_view input, std::u32string& out) {
  out.reserve(input.size());
  // Neighbouring letters usually share a run of the table; the last entry is reused for them.
  unicode::IdnaEntry entry{IdnaStatus::disallowed, {}, 1, 0};
  for (const char32_t c : input) {
    if (c < 0x80) {
      // ASCII is valid except for capital letters, which map to small ones.
      out.push_back((c >= U'A' && c <= U'Z') ? c + 0x20 : c);
      continue;
    }
    if (c < entry.first || c > entry.last) entry = unicode::idna_entry(c);
    switch (entry.status) {
      case IdnaStatus::valid:
      case IdnaStatus::deviation:
        out.push_back(c);
        break;
      case IdnaStatus::ignored:
        break;
      case IdnaStatus::mapped:
        out.append(entry.mapping);
        break;
      case IdnaStatus::disallowed:
        return false;
    }
  }
  return true;
}

// ContextJ (RFC 5892 Appendix A.1 and A.2) for every joiner of the label.
bool joiners_allowed(std::u32string_view label) {
  for (std::size_t i = 0; i < label.size(); ++i) {
    const char32_t c = label[i];
    if (c != zero_width_non_joiner && c != zero_width_joiner) continue;
    if (i > 0 && unicode::combining_class(label[i - 1]) == virama_combining_class) continue;
    if (c == zero_width_joiner) return false;
    // A non-joiner also stands between a left-joining and a right-joining character, with only
    // transparent characters in between.
    std::size_t before = i;
    while (before > 0 && unicode::joining_type(label[before - 1]) == JoiningType::T) --before;
    if (before == 0) return false;
    const JoiningType left = unicode::joining_type(label[before - 1]);
    if (left != JoiningType::L && left != JoiningType::D) return false;
    std::size_t after = i + 1;
    while (after < label.size() && unicode::joining_type(label[after]) == JoiningType::T) ++after;
    if (after == label.size()) return false;
    const JoiningType right = unicode::joining_type(label[after]);
    if (right != JoiningType::R && right != JoiningType::D) return false;
  }
  return true;
}

bool is_rtl_class(BidiClass c) {
  return c == BidiClass::R || c == BidiClass::AL || c == BidiClass::AN;
}

// The six conditions of the Bidi rule (RFC 5893 section 2) for one non-empty label.
bool satisfies_bidi_rule(std::u32string_view label) {
  const BidiClass first = unicode::bidi_class(label.front());
  const bool rtl = first == BidiClass::R || first == BidiClass::AL;
  if (!rtl && first != BidiClass::L) return false;
  bool has_en = false, has_an = false;
  for (const char32_t c : label) {
    const BidiClass cls = unicode::bidi_class(c);
    switch (cls) {
      case BidiClass::EN:
        has_en = true;
        break;
      case BidiClass::AN:
        if (!rtl) return false;
        has_an = true;
        break;
      case BidiClass::R:
      case BidiClass::AL:
        if (!rtl) return false;
        break;
      case BidiClass::L:
        if (rtl) return false;
        break;
      case BidiClass::ES:
      case BidiClass::CS:
      case BidiClass::ET:
      case BidiClass::ON:
      case BidiClass::BN:
      case BidiClass::NSM:
        break;
      default:
        return false;
    }
  }
  if (rtl && has_en && has_an) return false;
  // The last character that is not a non-spacing mark.
  std::size_t last = label.size();
  while (last > 0 && unicode::bidi_class(label[last - 1]) == BidiClass::NSM) --last;
  if (last == 0) return false;
  const BidiClass end = unicode::bidi_class(label[last - 1]);
  if (rtl) return end == BidiClass::R || end == BidiClass::AL || end == BidiClass::EN || end == BidiClass::AN;
  return end == BidiClass::L || end == BidiClass::EN;
}

// The validity criteria of one non-empty label; from_punycode adds the checks that mapping and
// normalisation already guarantee for other labels.
bool label_is_valid(std::u32string_view label, bool from_punycode, bool strict) {
  if (strict) {
    if (label.size() >= 4 && label[2] == U'-' && label[3] == U'-') return false;
    if (label.front() == U'-' || label.back() == U'-') return false;
  } else if (starts_with_ace_prefix(label)) {
    return false;
  }
  if (unicode::is_mark(label.front())) return false;
  if (strict &&
      !std::all_of(label.begin(), label.end(), [](char32_t c) { return c >= 0x80 || is_std3_ascii(c); })) {
    return false;
  }
  if (from_punycode) {
    for (const char32_t c : label) {
      if (c == U'.') return false;
      if (c < 0x80) {
        if (c >= U'A' && c <= U'Z') return false;
        continue;
      }
      const auto status = unicode::idna_entry(c).status;
      if (status != IdnaStatus::valid && status != IdnaStatus::deviation) return false;
    }
    if (!unicode::is_nfc(label)) return false;
  }
  return joiners_allowed(label);
}

// DNS length limits, checked on the ASCII result: the domain is 1 to 253 octets and each label 1
// to 63, the last one too (UTS #46 disallows the empty root label when it verifies DNS lengths).
bool within_dns_lengths(std::string_view ascii) {
  if (ascii.empty() || ascii.size() > max_domain_length) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = ascii.find('.', start);
    const std::size_t end = dot == std::string_view::npos ? ascii.size() : dot;
    if (end == start || end - start > max_label_length) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

bool append_uts46_to_ascii(std::string& out, std::string_view domain, bool strict) {
  std::u32string text;
  if (!map_domain(decode_utf8(domain), text)) return false;
  unicode::normalize_nfc(text);

  // Labels after conversion: each a range of text, or of decoded_text for a Punycode label (whose
  // ASCII form is then rebuilt from its decoded text).
  struct LabelRange {
    bool decoded;
    std::size_t offset, length;
  };
  std::u32string decoded_text, decoded;
  std::vector<LabelRange> ranges;
  ranges.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), U'.')) + 1);
  bool is_bidi_domain = false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find(U'.', start);
    const std::size_t end = dot == std::u32string::npos ? text.size() : dot;
    LabelRange range{false, start, end - start};
    std::u32string_view label(text.data() + start, end - start);
    if (starts_with_ace_prefix(label)) {
      if (!is_ascii_label(label)) return false;
      std::string encoded(label.size() - 4, '\0');
      std::transform(label.begin() + 4, label.end(), encoded.begin(),
                     [](char32_t c) { return static_cast<char>(c); });
      if (!punycode_decode(encoded, decoded) || decoded.empty() || is_ascii_label(decoded)) return false;
      range = {true, decoded_text.size(), decoded.size()};
      decoded_text.append(decoded);
      label = decoded;
    }
    if (!label.empty()) {
      if (!label_is_valid(label, range.decoded, strict)) return false;
      is_bidi_domain = is_bidi_domain || std::any_of(label.begin(), label.end(), [](char32_t c) {
                         return c >= 0x0590 && is_rtl_class(unicode::bidi_class(c));
                       });
    }
    ranges.push_back(range);
    if (dot == std::u32string::npos) break;
    start = dot + 1;
  }
  const auto label_text = [&](const LabelRange& range) {
    return std::u32string_view((range.decoded ? decoded_text : text).data() + range.offset, range.length);
  };
  if (is_bidi_domain) {
    for (const auto& range : ranges) {
      const auto label = label_text(range);
      if (!label.empty() && !satisfies_bidi_rule(label)) return false;
    }
  }

  const std::size_t ascii_start = out.size();
  out.reserve(ascii_start + text.size() + 8);
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (i > 0) out.push_back('.');
    const auto label = label_text(ranges[i]);
    if (is_ascii_label(label)) {
      for (const char32_t c : label) out.push_back(static_cast<char>(c));
    } else {
      out.append("xn--");
      if (!punycode_encode(label, out)) {
        out.resize(ascii_start);
        return false;
      }
    }
  }
  if (strict && !within_dns_lengths(std::string_view(out).substr(ascii_start))) {
    out.resize(ascii_start);
    return false;
  }
  return true;
}

std::optional<std::string> uts46_to_ascii(std::string_view domain, bool strict) {
  std::string ascii;
  if (!append_uts46_to_ascii(ascii, domain, strict)) return std::nullopt;
  return ascii;
}

}  // namespace corvan::url::detail
