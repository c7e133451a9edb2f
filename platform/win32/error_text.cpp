/*
 * Words failed Windows calls for error messages: an HRESULT as eight uppercase hexadecimal digits,
 * a GetLastError code in decimal.
 */
#include "platform/win32/error_text.h"

#include <cstdio>

namespace corvan::host::win32 {

std::string hresult_text(HRESULT result) {
  char text[32];
  // Casting to unsigned long prints a failure code's high bit as a digit, not as a minus sign.
  std::snprintf(text, sizeof(text), "HRESULT 0x%08lX", static_cast<unsigned long>(result));
  return text;
}

std::string last_error_text(DWORD code) {
  return "Windows error " + std::to_string(code);
}

}  // namespace corvan::host::win32
