#include "platform/system/temp_folder.h"

#include <windows.h>

#include <string>

namespace corvan::system {
namespace {

using GetTempPathFunction = DWORD(WINAPI*)(DWORD, LPWSTR);

// GetTempPath2W (Windows 11, and Windows 10 with the 2021 updates) gives a process running as the
// system account its own protected folder; everywhere else it is GetTempPathW. It is looked up at run
// time, as older systems do not export it.
GetTempPathFunction temp_path_function() {
  if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
    if (auto found = reinterpret_cast<GetTempPathFunction>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "GetTempPath2W")))) {
      return found;
    }
  }
  return &GetTempPathW;
}

}  // namespace

Result<std::filesystem::path> user_temp_folder() {
  const GetTempPathFunction get_temp_path = temp_path_function();
  // The answer is at most MAX_PATH + 1 characters and ends with a backslash.
  std::wstring buffer(MAX_PATH + 2, L'\0');
  const DWORD length = get_temp_path(static_cast<DWORD>(buffer.size()), buffer.data());
  if (length == 0 || length >= buffer.size())
    return fail("cannot find the temporary folder: Windows error " + std::to_string(GetLastError()));
  buffer.resize(length);
  std::filesystem::path folder(buffer);
  // "C:\Users\me\AppData\Local\Temp\" names the same folder as without its last separator, which
  // would otherwise make an empty last component.
  if (!folder.has_filename()) folder = folder.parent_path();
  return folder;
}

}  // namespace corvan::system
