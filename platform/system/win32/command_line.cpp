#include "platform/system/command_line.h"

#include <windows.h>
// After windows.h: shellapi.h uses its types.
#include <shellapi.h>

#include "platform/system/win32/wide_text.h"

namespace corvan::system {

std::vector<std::string> program_arguments(int /*argc*/, char** /*argv*/) {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return {};
  std::vector<std::string> result;
  result.reserve(static_cast<std::size_t>(count));
  for (int index = 0; index < count; ++index) result.push_back(utf8_of(arguments[index]));
  LocalFree(arguments);
  return result;
}

std::string current_directory_text() {
  // The length asked for includes the terminating zero; a directory changed by another thread between
  // the two calls may need more, so ask again until it fits.
  std::wstring buffer;
  DWORD needed = GetCurrentDirectoryW(0, nullptr);
  while (needed != 0) {
    buffer.assign(needed, L'\0');
    const DWORD length = GetCurrentDirectoryW(needed, buffer.data());
    if (length == 0) return {};
    if (length < needed) {
      buffer.resize(length);
      return strict_utf8_of(buffer).value_or(std::string());
    }
    needed = length;
  }
  return {};
}

}  // namespace corvan::system
