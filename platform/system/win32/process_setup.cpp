#include "platform/system/win32/process_setup.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/system/win32/system_message.h"

namespace corvan::system::win32 {
namespace {

void report_failure(const char* what, DWORD error) {
  const std::string line = std::string("Corvan: ") + what + ": " + system_message(error) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

void prepare_process() {
  // Windows 10 before version 1703 (and Wine) do not know the second version of per-monitor awareness;
  // the first is then the best there is.
  if (!SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) &&
      !SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE)) {
    const DWORD error = GetLastError();
    // Refused because the process already is per-monitor aware (Wine sets it on the first call even
    // when it reports a failure): nothing to report.
    if (GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()) !=
        DPI_AWARENESS_PER_MONITOR_AWARE) {
      report_failure("cannot make the process per-monitor DPI aware", error);
    }
  }
  if (!SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    report_failure("cannot restrict the DLL search to System32", GetLastError());
  }
}

}  // namespace corvan::system::win32
