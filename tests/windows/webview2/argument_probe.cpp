// Stands in for the user's mail and telephony programs, registered as the handler of mailto: and tel:
// as a program is registered there ("probe.exe" "%1"): appends the arguments Windows gave it to
// "arguments.txt" beside itself, one start a line, each argument as the hexadecimal digits of its
// UTF-8 bytes and the arguments separated by spaces, so that no character of theirs can blur the record.
#include <windows.h>
// shellapi.h needs the types of windows.h first.
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "platform/system/win32/wide_text.h"

int main() {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return 1;
  std::string line;
  for (int index = 1; index < count; ++index) {
    if (index > 1) line += ' ';
    for (const char character : corvan::system::utf8_of(arguments[index])) {
      char digits[3];
      std::snprintf(digits, sizeof(digits), "%02x", static_cast<unsigned char>(character));
      line += digits;
    }
  }
  LocalFree(arguments);
  line += '\n';
  std::wstring record(MAX_PATH, L'\0');
  record.resize(GetModuleFileNameW(nullptr, record.data(), static_cast<DWORD>(record.size())));
  record.resize(record.find_last_of(L'\\') + 1);
  record += L"arguments.txt";
  // Appends with one write, so the lines of probes that run at once never mix.
  const HANDLE file = CreateFileW(record.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
  return ok ? 0 : 1;
}
