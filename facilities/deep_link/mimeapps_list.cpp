#include "deep_link/mimeapps_list.h"

#include <optional>
#include <vector>

namespace corvan::deep_link {
namespace {

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

bool is_group_header(std::string_view line) {
  const std::string_view trimmed = trim(line);
  return trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']';
}

// The key of a "key=value" line; none for blank lines, comments and headers.
std::optional<std::string_view> key_of(std::string_view line) {
  const std::string_view trimmed = trim(line);
  if (trimmed.empty() || trimmed.front() == '#' || is_group_header(trimmed)) return std::nullopt;
  const auto equals = trimmed.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return trim(trimmed.substr(0, equals));
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::string with_default_application(std::string_view existing, std::span<const std::string> mime_types,
                                     std::string_view desktop_id) {
  std::vector<std::string> lines = split_lines(existing);

  // The group's header line and the end of its lines (the next header, or the end of the file).
  std::optional<std::size_t> header;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    if (is_group_header(lines[index]) && trim(lines[index]) == default_applications_group) {
      header = index;
      break;
    }
  }
  if (!header) {
    if (!lines.empty() && !trim(lines.back()).empty()) lines.emplace_back();
    lines.emplace_back(default_applications_group);
    header = lines.size() - 1;
  }

  for (const std::string& mime_type : mime_types) {
    const std::string line = mime_type + "=" + std::string(desktop_id);
    std::size_t group_end = *header + 1;
    while (group_end < lines.size() && !is_group_header(lines[group_end])) ++group_end;

    bool replaced = false;
    for (std::size_t index = *header + 1; index < group_end;) {
      if (key_of(lines[index]) != std::string_view(mime_type)) {
        ++index;
        continue;
      }
      if (!replaced) {
        lines[index] = line;
        replaced = true;
        ++index;
      } else {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(index));
        --group_end;
      }
    }
    if (!replaced) {
      // After the group's last entry, before the blank lines that separate it from the next group.
      std::size_t insert_at = group_end;
      while (insert_at > *header + 1 && trim(lines[insert_at - 1]).empty()) --insert_at;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert_at), line);
    }
  }

  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace corvan::deep_link
