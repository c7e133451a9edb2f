// Writing a file that must be new: created exclusively (an existing name, a symbolic link included,
// fails), readable and writable by the user only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "support/error.h"

namespace corvan::installer {

class NewFile {
 public:
  // Creates the file; the system's message when it exists or cannot be created.
  static Result<NewFile> create(const std::filesystem::path& path);

  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&& other) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();

  // Writes all bytes; the system's message on failure.
  Result<void> write(std::span<const std::uint8_t> bytes);
  // Closes the file, reporting a failure of the last write-back.
  Result<void> close();

 private:
  explicit NewFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Creates the file with the bytes, in one go.
Result<void> write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace corvan::installer
