// A private temporary directory (mode 0700) for one test, removed with everything in it afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace corvan::testing {

class TempDir {
 public:
  TempDir() {
#ifdef _WIN32
    // The user's temporary folder is private to the user on Windows; a new folder with a random name
    // (create_directory fails on a name that exists) is private too.
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const auto candidate =
          std::filesystem::temp_directory_path() / ("corvan-test-" + std::to_string(random()));
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) path_ = candidate;
    }
#else
    // mkdtemp makes the folder with mode 0700, so other users cannot look into it.
    std::string pattern = (std::filesystem::temp_directory_path() / "corvan-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
#endif
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    if (path_.empty()) return;
    // A test may leave folders without write permission; give it back so their contents can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
      }
    }
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const {
    return path_;
  }
  std::filesystem::path operator/(std::string_view name) const {
    return path_ / name;
  }

  // Writes content to the file at relative inside the directory, making its parent folders first.
  void write(const std::filesystem::path& relative, std::string_view content) const {
    std::error_code ignored;
    std::filesystem::create_directories((path_ / relative).parent_path(), ignored);
    std::ofstream out(path_ / relative, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }

  // The content of the file at relative inside the directory, empty if it cannot be read.
  std::string read(const std::filesystem::path& relative) const {
    std::ifstream in(path_ / relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path path_;
};

}  // namespace corvan::testing
