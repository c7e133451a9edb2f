// Pieces for writing generated C++ sources: literals that reproduce any bytes exactly.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace corvan::manifest_gen {

// A double-quoted C++ string literal whose value is exactly `text` (octal escapes for anything that is
// not printable ASCII, so no escape can run into the following characters).
std::string cpp_string_literal(std::string_view text);

// An expression of type std::string_view for `text`, with its length given, so embedded NULs survive.
std::string cpp_string_view(std::string_view text);

// The body of a brace-enclosed byte array ("0x1b, 0x2f, ..."), wrapped into lines.
std::string cpp_byte_list(std::span<const std::uint8_t> bytes);

// Writes `content` to `path` through a temporary file beside it, so a failed run leaves no half file.
bool write_file_atomically(const std::string& path, std::string_view content, std::string& error);

}  // namespace corvan::manifest_gen
