#include "url/unicode.h"

#include <algorithm>
#include <span>

namespace corvan::url::unicode {

namespace {

namespace data = unicode_data;

// The value of the run holding c in a table of runs packed as start << bits | value.
std::uint32_t run_value(std::span<const std::uint32_t> runs, char32_t c, unsigned bits) {
  const std::uint32_t mask = (std::uint32_t{1} << bits) - 1;
  const std::uint32_t key = (static_cast<std::uint32_t>(c) << bits) | mask;
  const auto after = std::upper_bound(runs.begin(), runs.end(), key);
  // Every table starts with a run at code point 0, so after is never the first element.
  return *(after - 1) & mask;
}

// Hangul syllables compose and decompose by arithmetic rather than through the tables.
constexpr char32_t hangul_base = 0xAC00, lead_base = 0x1100, vowel_base = 0x1161, trail_base = 0x11A7;
constexpr char32_t lead_count = 19, vowel_count = 21, trail_count = 28;
constexpr char32_t syllable_count = lead_count * vowel_count * trail_count;

// Code points below U+0300 have combining class 0 and are their own NFC.
constexpr char32_t first_normalization_sensitive = 0x0300;

void append_decomposition(std::u32string& out, char32_t c) {
  if (c >= hangul_base && c < hangul_base + syllable_count) {
    const char32_t index = c - hangul_base;
    out.push_back(lead_base + index / (vowel_count * trail_count));
    out.push_back(vowel_base + (index % (vowel_count * trail_count)) / trail_count);
    if (const char32_t trail = index % trail_count; trail != 0) out.push_back(trail_base + trail);
    return;
  }
  const auto& keys = data::decomposed_code_points;
  const auto found = std::lower_bound(keys.begin(), keys.end(), c);
  if (found == keys.end() || *found != c) {
    out.push_back(c);
    return;
  }
  const std::uint32_t entry = data::decomposition_index[static_cast<std::size_t>(found - keys.begin())];
  out.append(data::decomposition_parts.data() + (entry >> 3), entry & 7);
}

// The primary composite of first and second, or 0.
char32_t compose_pair(char32_t first, char32_t second) {
  if (first >= lead_base && first < lead_base + lead_count && second >= vowel_base &&
      second < vowel_base + vowel_count) {
    return hangul_base + ((first - lead_base) * vowel_count + (second - vowel_base)) * trail_count;
  }
  if (first >= hangul_base && first < hangul_base + syllable_count &&
      (first - hangul_base) % trail_count == 0 && second > trail_base && second < trail_base + trail_count) {
    return first + (second - trail_base);
  }
  const std::uint64_t key = (std::uint64_t{first} << 21) | second;
  const auto& keys = data::composition_keys;
  const auto found = std::lower_bound(keys.begin(), keys.end(), key);
  if (found == keys.end() || *found != key) return 0;
  return data::composition_results[static_cast<std::size_t>(found - keys.begin())];
}

// Canonical ordering: each run of non-starters sorted stably by combining class (a stable sort, so a
// long run stays n log n).
void reorder_marks(std::u32string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (combining_class(text[i]) == 0) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < text.size() && combining_class(text[end]) != 0) ++end;
    if (end - i > 1) {
      std::stable_sort(text.begin() + static_cast<std::ptrdiff_t>(i),
                       text.begin() + static_cast<std::ptrdiff_t>(end),
                       [](char32_t a, char32_t b) { return combining_class(a) < combining_class(b); });
    }
    i = end;
  }
}

// Canonical composition of a decomposed, ordered text, in place.
void compose(std::u32string& text) {
  constexpr std::size_t none = std::u32string::npos;
  std::size_t starter = none, write = 0;
  std::uint8_t last_class = 0;
  for (std::size_t read = 0; read < text.size(); ++read) {
    const char32_t c = text[read];
    const std::uint8_t c_class = combining_class(c);
    // c combines with the last starter unless a character in between blocks it: one of class 0
    // or of a class at least c's.
    if (starter != none && (write == starter + 1 || (last_class != 0 && last_class < c_class))) {
      if (const char32_t composite = compose_pair(text[starter], c); composite != 0) {
        text[starter] = composite;
        continue;
      }
    }
    if (c_class == 0) {
      starter = write;
      last_class = 0;
    } else {
      last_class = c_class;
    }
    text[write++] = c;
  }
  text.resize(write);
}

}  // namespace

IdnaEntry idna_entry(char32_t c) {
  const auto& starts = data::idna_starts;
  const auto after = std::upper_bound(starts.begin(), starts.end(), static_cast<std::uint32_t>(c));
  const auto index = static_cast<std::size_t>(after - starts.begin()) - 1;
  const std::uint32_t value = data::idna_values[index];
  return {static_cast<IdnaStatus>(value & 7),
          std::u32string_view(data::idna_mappings.data() + (value >> 8), (value >> 3) & 31),
          static_cast<char32_t>(starts[index]),
          after == starts.end() ? char32_t{0x10FFFF} : static_cast<char32_t>(*after - 1)};
}

std::uint8_t combining_class(char32_t c) {
  if (c < first_normalization_sensitive) return 0;
  return static_cast<std::uint8_t>(run_value(data::combining_class_runs, c, 8));
}

BidiClass bidi_class(char32_t c) {
  return static_cast<BidiClass>(run_value(data::bidi_class_runs, c, 8));
}

JoiningType joining_type(char32_t c) {
  return static_cast<JoiningType>(run_value(data::joining_type_runs, c, 8));
}

bool is_mark(char32_t c) {
  return run_value(data::mark_runs, c, 1) != 0;
}

bool is_id_start(char32_t c) {
  return run_value(data::id_start_runs, c, 1) != 0;
}

bool is_id_continue(char32_t c) {
  return run_value(data::id_continue_runs, c, 1) != 0;
}

char32_t simple_case_fold(char32_t c) {
  if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c + 0x20 : c;
  const auto& sources = data::case_fold_sources;
  const auto found = std::lower_bound(sources.begin(), sources.end(), c);
  if (found == sources.end() || *found != c) return c;
  return data::case_fold_targets[static_cast<std::size_t>(found - sources.begin())];
}

void append_case_fold_sources(std::u32string& out, char32_t folded) {
  const auto& reverse = data::case_fold_reverse;
  const std::uint64_t first_key = std::uint64_t{folded} << 21;
  for (auto it = std::lower_bound(reverse.begin(), reverse.end(), first_key);
       it != reverse.end() && (*it >> 21) == folded; ++it) {
    const auto source = static_cast<char32_t>(*it & 0x1FFFFF);
    if (source != folded) out.push_back(source);
  }
}

void normalize_nfc(std::u32string& text) {
  // Most text is its own NFC; only text holding a code point that NFC may change is normalised.
  if (std::none_of(text.begin(), text.end(), [](char32_t c) {
        return c >= first_normalization_sensitive && run_value(data::nfc_sensitive_runs, c, 1) != 0;
      })) {
    return;
  }
  std::u32string decomposed;
  decomposed.reserve(text.size() + 8);
  for (const char32_t c : text) append_decomposition(decomposed, c);
  reorder_marks(decomposed);
  compose(decomposed);
  text = std::move(decomposed);
}

bool is_nfc(std::u32string_view text) {
  std::u32string normalized(text);
  normalize_nfc(normalized);
  return normalized == text;
}

}  // namespace corvan::url::unicode
