/*
 * Asks the shell for a per-user known folder's path, frees the shell-allocated string on both the
 * failing and the succeeding path, and returns Windows' error text when there is none.
 */
#include "platform/win32/known_folders.h"

#include <shlobj.h>

#include "platform/win32/error_text.h"

namespace corvan::host::win32 {

Result<std::filesystem::path> known_folder(const GUID& folder) {
  PWSTR path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(folder, KF_FLAG_DEFAULT, nullptr, &path);
  if (FAILED(result) || path == nullptr) {
    CoTaskMemFree(path);
    return fail("Windows has no such folder for this user: " + hresult_text(result));
  }
  // The path is copied into the result before the shell's buffer is freed.
  std::filesystem::path found(path);
  CoTaskMemFree(path);
  return found;
}

}  // namespace corvan::host::win32
