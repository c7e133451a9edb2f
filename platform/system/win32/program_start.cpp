#include "platform/system/program_start.h"

#include <windows.h>
// shellapi.h needs the types of windows.h first.
#include <shellapi.h>

#include <cstdint>

#include "platform/system/win32/system_message.h"
#include "platform/system/win32/wide_text.h"

namespace corvan::system {

Result<void> start_program(const std::string& program, std::span<const std::string> parameters) {
  std::string joined;
  for (const std::string& parameter : parameters) {
    if (!joined.empty()) joined += ' ';
    joined += parameter;
  }
  const std::wstring wide_program = system::wide_of(program);
  const std::wstring wide_parameters = system::wide_of(joined);
  // ShellExecuteW's result is an instance handle only by its type: above 32 the program started,
  // anything else is a failure whose cause the last error holds.
  const HINSTANCE started =
      ShellExecuteW(nullptr, L"open", wide_program.c_str(), wide_parameters.c_str(), nullptr, SW_SHOW);
  if (reinterpret_cast<std::intptr_t>(started) > 32) return {};
  return fail(win32::system_message(GetLastError()));
}

}  // namespace corvan::system
