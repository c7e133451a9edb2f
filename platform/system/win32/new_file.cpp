#include "platform/system/new_file.h"

#include <windows.h>

#include <utility>

#include "platform/system/win32/system_message.h"
#include "platform/system/win32/wide_text.h"

namespace corvan::system {
namespace {

HANDLE handle_of(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

std::unexpected<Error> last_failure() {
  return fail(win32::system_message(GetLastError()));
}

}  // namespace

Result<bool> create_private_folder(const std::filesystem::path& path) {
  // CreateDirectoryW fails with ERROR_ALREADY_EXISTS for anything already there, a file or a
  // reparse point included, so a folder made here is always new and ours.
  if (CreateDirectoryW(path.c_str(), nullptr)) return true;
  if (GetLastError() == ERROR_ALREADY_EXISTS) return false;
  return last_failure();
}

Result<NewFile> NewFile::create(const std::filesystem::path& path) {
  // CREATE_NEW never opens an existing file or follows a link of that name.
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return last_failure();
  return NewFile(reinterpret_cast<std::intptr_t>(file));
}

NewFile::NewFile(NewFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) CloseHandle(handle_of(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

NewFile::~NewFile() {
  if (handle_ != -1) CloseHandle(handle_of(handle_));
}

Result<void> NewFile::write(std::span<const std::uint8_t> bytes) {
  if (handle_ == -1) return fail(win32::system_message(ERROR_INVALID_HANDLE));
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(handle_of(handle_), bytes.data(), chunk, &written, nullptr)) return last_failure();
    bytes = bytes.subspan(written);
  }
  return {};
}

Result<void> NewFile::close() {
  if (handle_ == -1) return fail(win32::system_message(ERROR_INVALID_HANDLE));
  if (!CloseHandle(handle_of(std::exchange(handle_, -1)))) return last_failure();
  return {};
}

}  // namespace corvan::system
