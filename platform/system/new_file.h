// New files and folders private to the user: created exclusively, so that an existing name (a symbolic
// link included) is never followed or reused. POSIX: mode 0600 for files and 0700 for folders. Windows:
// a folder gets a protected access list of its own that admits only this user and the system (nothing
// is inherited from its parent, which may be a temporary folder others can write to), and files inside
// it inherit that list.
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

// A file kept open for reading in a way that lets others read (and run) it but not write, replace,
// rename or delete it for as long as this object lives (Windows: share mode read only). POSIX has no
// such share modes; there the object only keeps the file open.
class HeldFile {
 public:
  // Opens the file so and checks that it holds exactly `bytes`, which from then on nobody can change;
  // the system's message when it cannot be opened so, or a description when its content differs.
  static Result<HeldFile> hold_unchanged(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

  HeldFile(HeldFile&& other) noexcept;
  HeldFile& operator=(HeldFile&& other) noexcept;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile();

 private:
  explicit HeldFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;
};

// Creates the file with the bytes, in one go.
Result<void> write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace corvan::system
