// How the host words the Windows API's failure codes in its error messages.
#pragma once

#include <windows.h>

#include <string>

namespace corvan::host::win32 {

// "HRESULT 0x80004001"
std::string hresult_text(HRESULT result);

// "Windows error 1400", for GetLastError's code.
std::string last_error_text(DWORD code);

}  // namespace corvan::host::win32
