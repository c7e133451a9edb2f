#include "support/semantic_version.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

namespace corvan {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_numeric(std::string_view identifier) {
  return std::ranges::all_of(identifier, is_digit);
}

// A character for an error text: itself when printable ASCII, else its byte value.
std::string describe_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7f) return std::string("'") + c + "'";
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(byte));
  return std::string("byte ") + hex;
}

// Reads the text left to right; each step either consumes what it expects or returns an error that
// names what was expected where.
class VersionReader {
 public:
  explicit VersionReader(std::string_view text) : text_(text) {}

  Result<SemanticVersion> read() {
    if (text_.empty()) return fail("empty string, expected a semantic version");
    SemanticVersion version;
    auto major = TRY(number("major"));
    TRY(expect('.', "major version number"));
    auto minor = TRY(number("minor"));
    TRY(expect('.', "minor version number"));
    auto patch = TRY(number("patch"));
    version.major = major;
    version.minor = minor;
    version.patch = patch;

    if (accept('-')) {
      auto identifiers = TRY(identifier_list("pre-release", /*numeric_leading_zero_ok=*/false));
      version.pre_release = std::move(identifiers);
    }
    if (accept('+')) {
      // Build identifiers may have leading zeros ("+001"): they are labels, not numbers.
      auto identifiers = TRY(identifier_list("build metadata", /*numeric_leading_zero_ok=*/true));
      version.build_metadata = std::move(identifiers);
    }
    if (!at_end()) {
      const char* after =
          version.build_metadata.empty()
              ? (version.pre_release.empty() ? "patch version number" : "pre-release identifier")
              : "build metadata";
      return fail("unexpected character " + describe_char(peek()) + " after " + after);
    }
    return version;
  }

 private:
  bool at_end() const { return position_ >= text_.size(); }
  char peek() const { return text_[position_]; }

  bool accept(char c) {
    if (at_end() || peek() != c) return false;
    ++position_;
    return true;
  }

  Result<void> expect(char c, const char* after) {
    if (accept(c)) return {};
    if (at_end())
      return fail(std::string("unexpected end of input after ") + after + ", expected '" + c + "'");
    return fail("unexpected character " + describe_char(peek()) + " after " + after + ", expected '" + c +
                "'");
  }

  Result<std::uint64_t> number(const char* which) {
    const std::size_t start = position_;
    while (!at_end() && is_digit(peek())) ++position_;
    const std::string_view digits = text_.substr(start, position_ - start);
    if (digits.empty()) {
      if (at_end())
        return fail(std::string("unexpected end of input while parsing ") + which + " version number");
      return fail("unexpected character " + describe_char(peek()) + " while parsing " + which +
                  " version number");
    }
    if (digits.size() > 1 && digits.front() == '0') {
      return fail(std::string("invalid leading zero in ") + which + " version number");
    }
    std::uint64_t value = 0;
    for (const char c : digits) {
      const auto digit = static_cast<std::uint64_t>(c - '0');
      if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        return fail(std::string(which) + " version number does not fit 64 bits");
      }
      value = value * 10 + digit;
    }
    return value;
  }

  Result<std::vector<std::string>> identifier_list(const char* which, bool numeric_leading_zero_ok) {
    std::vector<std::string> identifiers;
    do {
      const std::size_t start = position_;
      while (!at_end() && is_identifier_char(peek())) ++position_;
      const std::string_view identifier = text_.substr(start, position_ - start);
      if (identifier.empty()) return fail(std::string("empty identifier segment in ") + which);
      if (!numeric_leading_zero_ok && identifier.size() > 1 && identifier.front() == '0' &&
          is_numeric(identifier)) {
        return fail(std::string("invalid leading zero in ") + which + " identifier");
      }
      identifiers.emplace_back(identifier);
    } while (accept('.'));
    return identifiers;
  }

  std::string_view text_;
  std::size_t position_ = 0;
};

// Numeric identifiers of any length compare by value: without their leading zeros, a longer digit
// string is the larger number, and equal lengths compare digit by digit.
std::weak_ordering compare_numeric(std::string_view a, std::string_view b) {
  const auto significant = [](std::string_view digits) {
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view{} : digits.substr(first);
  };
  const std::string_view x = significant(a);
  const std::string_view y = significant(b);
  if (x.size() != y.size()) return x.size() <=> y.size();
  return x.compare(y) <=> 0;
}

std::weak_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool a_numeric = is_numeric(a);
  const bool b_numeric = is_numeric(b);
  if (a_numeric && b_numeric) return compare_numeric(a, b);
  if (a_numeric != b_numeric) return a_numeric ? std::weak_ordering::less : std::weak_ordering::greater;
  return a.compare(b) <=> 0;
}

std::weak_ordering compare_identifier_lists(const std::vector<std::string>& a,
                                            const std::vector<std::string>& b) {
  const std::size_t shared = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < shared; ++i) {
    if (const auto order = compare_identifier(a[i], b[i]); order != 0) return order;
  }
  return a.size() <=> b.size();
}

std::string join(const std::vector<std::string>& identifiers) {
  std::string text;
  for (const auto& identifier : identifiers) {
    if (!text.empty()) text += '.';
    text += identifier;
  }
  return text;
}

}  // namespace

std::string SemanticVersion::to_string() const {
  std::string text = std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
  if (!pre_release.empty()) text += '-' + join(pre_release);
  if (!build_metadata.empty()) text += '+' + join(build_metadata);
  return text;
}

std::weak_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b) {
  if (a.major != b.major) return a.major <=> b.major;
  if (a.minor != b.minor) return a.minor <=> b.minor;
  if (a.patch != b.patch) return a.patch <=> b.patch;
  // A pre-release comes before its release, so an empty list ranks highest here.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::weak_ordering::greater : std::weak_ordering::less;
  }
  if (const auto order = compare_identifier_lists(a.pre_release, b.pre_release); order != 0) return order;
  // Build metadata is the last tie-breaker; an empty list ranks lowest (the shorter-list rule).
  return compare_identifier_lists(a.build_metadata, b.build_metadata);
}

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  auto version = VersionReader(text).read();
  if (!version) return fail("invalid semantic version: " + version.error().message);
  return version;
}

std::string_view strip_leading_v(std::string_view text) {
  const std::size_t first = text.find_first_not_of('v');
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

Result<SemanticVersion> parse_tagged_version(std::string_view text) {
  return parse_semantic_version(strip_leading_v(text));
}

}  // namespace corvan
