#include "support/read_file.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace corvan {
namespace {

std::string describe(std::string_view what, const std::filesystem::path& path, int error_number) {
  std::string text = std::string(what) + " " + path.string();
  if (error_number != 0) text += std::string(": ") + std::strerror(error_number);
  return text;
}

}  // namespace

Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& path,
                                                        std::size_t max_bytes) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int open_error = errno;
    if (open_error == ENOENT) return std::optional<std::string>{};
    return fail(describe("cannot open", path, open_error));
  }
  std::string content;
  std::array<char, 16384> buffer{};
  while (true) {
    in.read(buffer.data(), buffer.size());
    const auto count = static_cast<std::size_t>(in.gcount());
    if (count > max_bytes - content.size()) {
      return fail(path.string() + " is larger than " + std::to_string(max_bytes) + " bytes");
    }
    content.append(buffer.data(), count);
    if (!in) break;
  }
  // The loop ends at the end of the file (eof and fail) or at a read error (bad).
  if (in.bad() || !in.eof()) return fail(describe("cannot read", path, errno));
  return content;
}

Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
  auto content = TRY(read_file_if_present(path, max_bytes));
  if (!content) return fail(describe("cannot open", path, ENOENT));
  return std::move(*content);
}

}  // namespace corvan
