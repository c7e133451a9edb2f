#include "manifest_gen/cpp_source.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace corvan::manifest_gen {

std::string cpp_string_literal(std::string_view text) {
  std::string literal = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      literal += '\\';
      literal += c;
    } else if (byte >= 0x20 && byte < 0x7f && c != '?') {  // '?' escaped so no trigraph can form
      literal += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03o", byte);
      literal += escape;
    }
  }
  literal += '"';
  return literal;
}

std::string cpp_string_view(std::string_view text) {
  return "std::string_view(" + cpp_string_literal(text) + ", " + std::to_string(text.size()) + ")";
}

std::string cpp_byte_list(std::span<const std::uint8_t> bytes) {
  std::string list;
  list.reserve(bytes.size() * 6 + bytes.size() / 16 * 4);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02x,", bytes[i]);
    list += (i % 16 == 0) ? "\n    " : " ";
    list += hex;
  }
  list += '\n';
  return list;
}

bool write_file_atomically(const std::string& path, std::string_view content, std::string& error) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
      error = "cannot write " + temporary;
      return false;
    }
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out.flush()) {
      error = "cannot write " + temporary;
      return false;
    }
  }
  std::error_code code;
  std::filesystem::rename(temporary, path, code);
  if (code) {
    error = "cannot rename " + temporary + " to " + path + ": " + code.message();
    return false;
  }
  return true;
}

}  // namespace corvan::manifest_gen
