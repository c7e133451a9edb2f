#include "manifest/label_glob.h"

#include <cstddef>

namespace corvan::manifest {

// Greedy matching with one back-track point: on a mismatch after a "*", let that star take one more
// character and try again. Linear in practice, quadratic at worst; labels are short.
bool label_glob_matches(std::string_view pattern, std::string_view label) {
  std::size_t p = 0;
  std::size_t l = 0;
  std::size_t star = std::string_view::npos;  // position of the last "*" seen in the pattern
  std::size_t star_label = 0;                 // label position that star's run currently ends at
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_label = l;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      l = ++star_label;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace corvan::manifest
