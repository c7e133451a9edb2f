// New files and folders private to the user: created exclusively, so that an existing name (a symbolic
// link included) is never followed or reused. POSIX: mode 0600 for files and 0700 for folders. Windows:
// the access rules inherited from the parent folder, which for the user's own folders admit only the
// user (and the system and administrators).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "support/error.h"

namespace corvan::system {

// Creates the folder; false when something of that name exists, the system's message on any other
// failure.
Result<bool> create_private_folder(const std::filesystem::path& path);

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
  // The file descriptor (POSIX) or handle (Windows); -1 when closed, which is also Windows'
  // INVALID_HANDLE_VALUE.
  explicit NewFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;
};

// Creates the file with the bytes, in one go.
Result<void> write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace corvan::system
