#include "updater/release_notes.h"

#include <cstddef>

#include "support/text.h"

namespace corvan::updater {
namespace {

constexpr std::string_view kBullet = "\xE2\x80\xA2";  // U+2022

std::string_view strip_leading_markers(std::string_view text) {
  while (!text.empty()) {
    if (text.front() == '-' || text.front() == '*') {
      text.remove_prefix(1);
    } else if (text.starts_with(kBullet)) {
      text.remove_prefix(kBullet.size());
    } else {
      break;
    }
  }
  return text;
}

}  // namespace

std::vector<std::string> release_note_lines(std::string_view notes) {
  std::vector<std::string> lines;
  while (true) {
    const std::size_t line_feed = notes.find('\n');
    std::string_view line = notes.substr(0, line_feed);
    if (line_feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim_unicode_white_space(strip_leading_markers(text::trim_unicode_white_space(line)));
    if (!line.empty()) lines.emplace_back(line);
    if (line_feed == std::string_view::npos) break;
    notes.remove_prefix(line_feed + 1);
  }
  return lines;
}

}  // namespace corvan::updater
