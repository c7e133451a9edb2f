// Compares our UTS #46 ToASCII with ICU's (the Linux system ICU, here only as a test oracle) on
// domains whose code points all behave the same in ICU's Unicode version and in ours: assigned by
// then, with an unchanged IDNA status and mapping (the list is derived from the two IDNA mapping
// tables at build time). Input that is not such a domain is skipped. A difference aborts, except the
// ones explained by rules UTS #46 added after ICU's version for labels that start with "xn--".
#include <unicode/uidna.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/idna.h"
#include "url/punycode.h"
#include "url/utf8.h"

namespace {

struct Range {
  char32_t first, last;
};

constexpr Range stable_ranges[] = {
#include "idna_stable_ranges.inc"
};

bool is_stable(char32_t c) {
  const auto after = std::upper_bound(std::begin(stable_ranges), std::end(stable_ranges), c,
                                      [](char32_t value, const Range& range) { return value < range.first; });
  return after != std::begin(stable_ranges) && c <= (after - 1)->last;
}

const UIDNA* icu_uts46() {
  static const UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* opened =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    if (U_FAILURE(status)) std::abort();
    return opened;
  }();
  return idna;
}

struct IcuResult {
  std::string ascii;  // ICU's output, also when it reports errors
  bool failed;
};

// ICU's ToASCII with the URL standard's flags: hyphen and DNS length errors do not count.
IcuResult icu_to_ascii(std::string_view domain) {
  std::string result(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t length =
      uidna_nameToASCII_UTF8(icu_uts46(), domain.data(), static_cast<std::int32_t>(domain.size()),
                             result.data(), static_cast<std::int32_t>(result.size()), &info, &status);
  if (U_FAILURE(status)) return {"", true};
  constexpr std::uint32_t ignored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                    UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_EMPTY_LABEL |
                                    UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
  result.resize(static_cast<std::size_t>(length));
  return {result, (info.errors & ~ignored) != 0};
}

bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' &&
         label[3] == '-';
}

// Whether every Punycode label of an ASCII result decodes (if at all) to stable code points only:
// a label "xn--..." in the input brings in code points the input filter did not see.
bool punycode_labels_are_stable(std::string_view ascii) {
  std::size_t start = 0;
  while (start <= ascii.size()) {
    const std::size_t dot = std::min(ascii.find('.', start), ascii.size());
    const std::string_view label = ascii.substr(start, dot - start);
    if (starts_with_ace_prefix(label)) {
      std::u32string decoded;
      if (corvan::url::detail::punycode_decode(label.substr(4), decoded) &&
          !std::all_of(decoded.begin(), decoded.end(), is_stable)) {
        return false;
      }
    }
    start = dot + 1;
  }
  return true;
}

// Whether ICU's result holds a Punycode label that newer UTS #46 rejects: one that decodes to
// nothing, to ASCII only, or to a label that itself starts with "xn--".
bool has_label_rejected_since(std::string_view ascii) {
  std::size_t start = 0;
  while (start <= ascii.size()) {
    const std::size_t dot = std::min(ascii.find('.', start), ascii.size());
    const std::string_view label = ascii.substr(start, dot - start);
    if (starts_with_ace_prefix(label)) {
      std::u32string decoded;
      if (!corvan::url::detail::punycode_decode(label.substr(4), decoded)) return true;
      const bool ascii_only =
          std::all_of(decoded.begin(), decoded.end(), [](char32_t c) { return c < 0x80; });
      if (decoded.empty() || ascii_only) return true;
      if (decoded.size() >= 4 && (decoded[0] | 0x20) == U'x' && (decoded[1] | 0x20) == U'n' &&
          decoded[2] == U'-' && decoded[3] == U'-') {
        return true;
      }
    }
    start = dot + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view domain(reinterpret_cast<const char*>(data), size);
  if (size > 256 || corvan::url::detail::valid_utf8_prefix(domain) != size) return 0;
  const std::u32string code_points = corvan::url::detail::decode_utf8(domain);
  if (!std::all_of(code_points.begin(), code_points.end(), is_stable)) return 0;

  const auto ours = corvan::url::detail::uts46_to_ascii(domain, false);
  const auto icu = icu_to_ascii(domain);
  if (!punycode_labels_are_stable(icu.ascii) || (ours && !punycode_labels_are_stable(*ours))) return 0;
  if (ours ? (!icu.failed && *ours == icu.ascii) : icu.failed) return 0;
  if (!ours && !icu.failed && has_label_rejected_since(icu.ascii)) return 0;
  std::fprintf(stderr, "ToASCII differs for [%.*s]: ours %s, ICU %s\n", static_cast<int>(size), domain.data(),
               ours ? ours->c_str() : "(failure)", icu.failed ? "(failure)" : icu.ascii.c_str());
  std::abort();
}
