#include "platform/system/executable_path.h"

#include <windows.h>

#include <string>
#include <string_view>

namespace corvan::system {

Result<std::filesystem::path> executable_path() {
  // GetModuleFileNameW cuts the path to the buffer and reports ERROR_INSUFFICIENT_BUFFER; grow and ask
  // again up to the longest path Windows has.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0)
      return fail("cannot read the executable's path: Windows error " + std::to_string(GetLastError()));
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    if (buffer.size() >= 32768) return fail("the executable's path is longer than Windows paths can be");
    buffer.resize(buffer.size() * 2);
  }
  std::wstring_view path(buffer);
  if (path.starts_with(L"\\\\?\\UNC\\")) return std::filesystem::path(L"\\\\" + std::wstring(path.substr(8)));
  if (path.starts_with(L"\\\\?\\")) path.remove_prefix(4);
  return std::filesystem::path(path);
}

}  // namespace corvan::system
