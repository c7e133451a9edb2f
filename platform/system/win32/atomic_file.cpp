// Windows form of replace_file_atomically: the new content goes to a temporary file in the same folder,
// is flushed to the disk, and then replaces the old file in one step (MoveFileExW with
// MOVEFILE_REPLACE_EXISTING, written through). The mode is a POSIX notion; on Windows the file inherits
// the access rules of its folder, which for per-user folders admit only that user.
#include "support/atomic_file.h"

#include <windows.h>

#include <string>

namespace corvan {
namespace {

std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

std::string describe(std::string_view what, const std::filesystem::path& path, DWORD code) {
  return std::string(what) + " " + utf8_of(path) + ": Windows error " + std::to_string(code);
}

// A name nobody else uses beside the target: the file is created with CREATE_NEW, so a clash is seen
// and the next number tried.
HANDLE create_temporary_beside(const std::filesystem::path& path, std::filesystem::path& temporary) {
  const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : L".";
  const unsigned long long seed =
      GetTickCount64() ^ (static_cast<unsigned long long>(GetCurrentProcessId()) << 32);
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    temporary =
        directory / (L"." + path.filename().wstring() + L"." + std::to_wstring(seed + attempt) + L".tmp");
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

bool write_all(HANDLE file, std::string_view content) {
  while (!content.empty()) {
    const DWORD chunk = content.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(content.size());
    DWORD written = 0;
    if (!WriteFile(file, content.data(), chunk, &written, nullptr)) return false;
    content.remove_prefix(written);
  }
  return true;
}

}  // namespace

Result<void> replace_file_atomically(const std::filesystem::path& path, std::string_view content,
                                     std::filesystem::perms) {
  std::filesystem::path temporary;
  HANDLE file = create_temporary_beside(path, temporary);
  if (file == INVALID_HANDLE_VALUE)
    return fail(describe("cannot create a temporary file beside", path, GetLastError()));

  const auto abandon = [&](std::string_view what) -> Result<void> {
    const DWORD code = GetLastError();
    CloseHandle(file);
    DeleteFileW(temporary.c_str());
    return fail(describe(what, path, code));
  };
  if (!write_all(file, content)) return abandon("cannot write the new");
  if (!FlushFileBuffers(file)) return abandon("cannot flush the new");
  if (!CloseHandle(file)) {
    const DWORD code = GetLastError();
    DeleteFileW(temporary.c_str());
    return fail(describe("cannot close the new", path, code));
  }
  // The temporary file was hidden so that it stays out of listings; the replacement is a normal file.
  SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD code = GetLastError();
    DeleteFileW(temporary.c_str());
    return fail(describe("cannot replace", path, code));
  }
  return {};
}

}  // namespace corvan
