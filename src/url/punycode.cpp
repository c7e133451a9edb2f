#include "url/punycode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

namespace corvan::url::detail {

namespace {

constexpr std::uint32_t base = 36, t_min = 1, t_max = 26, skew = 38, damp = 700, initial_bias = 72;
constexpr std::uint32_t initial_n = 0x80;
// The largest value any intermediate result may reach; RFC 3492 leaves the bound to the
// implementation, and 31 bits is what the common implementations use.
constexpr std::uint64_t max_value = 0x7FFFFFFF;

std::uint32_t adapt(std::uint64_t delta, std::uint64_t points, bool first_time) {
  delta = first_time ? delta / damp : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  while (delta > ((base - t_min) * t_max) / 2) {
    delta /= base - t_min;
    k += base;
  }
  return static_cast<std::uint32_t>(k + (base - t_min + 1) * delta / (delta + skew));
}

std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
  if (k <= bias) return t_min;
  if (k >= bias + t_max) return t_max;
  return k - bias;
}

char encode_digit(std::uint32_t digit) {
  return static_cast<char>(digit < 26 ? 'a' + digit : '0' + (digit - 26));
}

int decode_digit(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '0' && c <= '9') return c - '0' + 26;
  return -1;
}

// A zero-filled array whose size is fixed at construction: inline when it is small, as for any label
// within DNS limits, so encoding such a label allocates nothing; on the heap otherwise. Only the
// elements in use are zeroed, not the whole inline capacity.
template <typename T, std::size_t inline_capacity>
class ScratchArray {
 public:
  explicit ScratchArray(std::size_t size) : size_(size) {
    if (size > inline_capacity) {
      heap_.resize(size);
    } else {
      std::fill_n(inline_.data(), size, T{});
    }
  }
  ScratchArray(const ScratchArray&) = delete;
  ScratchArray& operator=(const ScratchArray&) = delete;

  std::size_t size() const { return size_; }
  T* begin() { return size_ > inline_capacity ? heap_.data() : inline_.data(); }
  const T* begin() const { return size_ > inline_capacity ? heap_.data() : inline_.data(); }
  T* end() { return begin() + size_; }
  T& operator[](std::size_t i) { return begin()[i]; }
  const T& operator[](std::size_t i) const { return begin()[i]; }

 private:
  std::size_t size_;
  std::array<T, inline_capacity> inline_;
  std::vector<T> heap_;
};

constexpr std::size_t short_label_length = 64;

// A non-basic code point of a label and its position; they are encoded in this order.
struct PendingCodePoint {
  char32_t code_point;
  std::size_t position;
  friend auto operator<=>(const PendingCodePoint&, const PendingCodePoint&) = default;
};

// Counts over positions 0..size-1, with prefix sums and a search for the k-th counted position.
class FenwickTree {
 public:
  explicit FenwickTree(std::size_t size) : tree_(size + 1) {}

  void add(std::size_t position, int amount) {
    for (std::size_t i = position + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += amount;
  }

  // The sum over positions before `end`.
  std::int64_t prefix(std::size_t end) const {
    std::int64_t sum = 0;
    for (std::size_t i = end; i > 0; i -= i & (~i + 1)) sum += tree_[i];
    return sum;
  }

  // The position holding the k-th count (k from 1); counts must be 0 or 1.
  std::size_t find(std::int64_t k) const {
    std::size_t position = 0;
    for (std::size_t step = std::bit_floor(tree_.size() - 1); step != 0; step >>= 1) {
      if (position + step < tree_.size() && tree_[position + step] < k) {
        position += step;
        k -= tree_[position];
      }
    }
    return position;
  }

 private:
  ScratchArray<std::int64_t, short_label_length + 1> tree_;
};

void append_variable_length(std::string& out, std::uint64_t value, std::uint32_t bias) {
  for (std::uint32_t k = base;; k += base) {
    const std::uint32_t t = threshold(k, bias);
    if (value < t) break;
    out.push_back(encode_digit(static_cast<std::uint32_t>(t + (value - t) % (base - t))));
    value = (value - t) / (base - t);
  }
  out.push_back(encode_digit(static_cast<std::uint32_t>(value)));
}

}  // namespace

bool punycode_encode(std::u32string_view label, std::string& out) {
  const auto basic_count = static_cast<std::size_t>(
      std::count_if(label.begin(), label.end(), [](char32_t c) { return c < initial_n; }));
  // Non-basic code points with their positions.
  ScratchArray<PendingCodePoint, short_label_length> pending(label.size() - basic_count);
  FenwickTree smaller(label.size());  // positions already below n
  for (std::size_t i = 0, next_pending = 0; i < label.size(); ++i) {
    if (label[i] < initial_n) {
      out.push_back(static_cast<char>(label[i]));
      smaller.add(i, 1);
    } else {
      pending[next_pending++] = {label[i], i};
    }
  }
  if (basic_count > 0) out.push_back('-');
  std::sort(pending.begin(), pending.end());

  std::uint64_t n = initial_n, delta = 0, handled = basic_count;
  std::uint32_t bias = initial_bias;
  for (std::size_t group = 0; group < pending.size();) {
    const char32_t m = pending[group].code_point;
    if ((m - n) > (max_value - delta) / (handled + 1)) return false;
    delta += (m - n) * (handled + 1);
    n = m;
    std::size_t end = group;
    std::size_t scanned = 0;  // positions before this one are already counted into delta
    for (; end < pending.size() && pending[end].code_point == m; ++end) {
      const std::size_t position = pending[end].position;
      delta += static_cast<std::uint64_t>(smaller.prefix(position) - smaller.prefix(scanned));
      if (delta > max_value) return false;
      append_variable_length(out, delta, bias);
      bias = adapt(delta, handled + 1, handled == basic_count);
      delta = 0;
      ++handled;
      scanned = position + 1;
    }
    delta += static_cast<std::uint64_t>(smaller.prefix(label.size()) - smaller.prefix(scanned));
    for (std::size_t k = group; k < end; ++k) smaller.add(pending[k].position, 1);
    ++delta;
    ++n;
    if (delta > max_value) return false;
    group = end;
  }
  return true;
}

bool punycode_decode(std::string_view encoded, std::u32string& out) {
  out.clear();
  const std::size_t delimiter = encoded.rfind('-');
  const std::string_view basic =
      delimiter == std::string_view::npos ? std::string_view() : encoded.substr(0, delimiter);
  for (const char c : basic) {
    if (static_cast<unsigned char>(c) >= initial_n) return false;
  }
  // The delimiter is consumed only after at least one basic code point; a leading "-" is read as a
  // digit, and fails.
  std::size_t in = basic.empty() ? 0 : delimiter + 1;

  // Each decoded code point is inserted at an index of the output so far; the insertions are
  // recorded and placed afterwards, in reverse, so no insertion shifts the text.
  std::vector<std::pair<std::uint64_t, char32_t>> insertions;
  std::uint64_t n = initial_n, i = 0, length = basic.size();
  std::uint32_t bias = initial_bias;
  while (in < encoded.size()) {
    const std::uint64_t old_i = i;
    std::uint64_t w = 1;
    for (std::uint32_t k = base;; k += base) {
      if (in >= encoded.size()) return false;
      const int digit = decode_digit(encoded[in++]);
      if (digit < 0) return false;
      const auto d = static_cast<std::uint64_t>(digit);
      if (d > (max_value - i) / w) return false;
      i += d * w;
      const std::uint32_t t = threshold(k, bias);
      if (d < t) break;
      if (w > max_value / (base - t)) return false;
      w *= base - t;
    }
    ++length;
    bias = adapt(i - old_i, length, old_i == 0);
    if (i / length > max_value - n) return false;
    n += i / length;
    i %= length;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return false;
    insertions.emplace_back(i, static_cast<char32_t>(n));
    ++i;
  }

  out.assign(length, U'\0');
  FenwickTree free_slots(length);
  for (std::size_t slot = 0; slot < length; ++slot) free_slots.add(slot, 1);
  for (auto it = insertions.rbegin(); it != insertions.rend(); ++it) {
    const std::size_t slot = free_slots.find(static_cast<std::int64_t>(it->first) + 1);
    out[slot] = it->second;
    free_slots.add(slot, -1);
  }
  std::size_t next_basic = 0;
  for (std::size_t slot = 0; slot < length && next_basic < basic.size(); ++slot) {
    if (out[slot] == U'\0') out[slot] = static_cast<unsigned char>(basic[next_basic++]);
  }
  return true;
}

}  // namespace corvan::url::detail
