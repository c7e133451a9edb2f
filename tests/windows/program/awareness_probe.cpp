// Reads the DPI awareness of another process's windows, for the whole-program test: waits for a
// visible dialog ("#32770") with the given title, then writes one line for every top-level window of the
// dialog's process: its class name, a tab and its DPI awareness ("per-monitor-v2", "per-monitor",
// "system", "unaware" or "unknown").
//
//   awareness_probe <title> <report file>
//
// Exit status: 0 when the dialog was found and the report written, 1 when no dialog showed within the
// time limit, 2 for a wrong command line, 3 when the report cannot be written.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/command_line.h"
#include "platform/system/win32/wide_text.h"

namespace {

using namespace std::chrono_literals;

constexpr auto limit = 180s;  // Wine on a loaded machine can take long to start the program

std::string awareness_of(HWND window) {
  const DPI_AWARENESS_CONTEXT context = GetWindowDpiAwarenessContext(window);
  if (context == nullptr) return "unknown";
  if (AreDpiAwarenessContextsEqual(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return "per-monitor-v2";
  if (AreDpiAwarenessContextsEqual(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE)) return "per-monitor";
  if (AreDpiAwarenessContextsEqual(context, DPI_AWARENESS_CONTEXT_SYSTEM_AWARE)) return "system";
  if (AreDpiAwarenessContextsEqual(context, DPI_AWARENESS_CONTEXT_UNAWARE)) return "unaware";
  return "unknown";
}

struct Search {
  DWORD process = 0;
  std::vector<HWND> windows;
};

BOOL CALLBACK collect(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<Search*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->process) search->windows.push_back(window);
  return TRUE;
}

}  // namespace

int main() {
  const std::vector<std::string> args = corvan::system::program_arguments(0, nullptr);
  if (args.size() != 3) return 2;
  const std::wstring title = corvan::system::wide_of(args[1]);
  HWND dialog = nullptr;
  for (const auto give_up = std::chrono::steady_clock::now() + limit;
       dialog == nullptr && std::chrono::steady_clock::now() < give_up; std::this_thread::sleep_for(20ms)) {
    dialog = FindWindowW(L"#32770", title.c_str());
    if (dialog != nullptr && !IsWindowVisible(dialog)) dialog = nullptr;
  }
  if (dialog == nullptr) return 1;
  Search search;
  GetWindowThreadProcessId(dialog, &search.process);
  EnumWindows(collect, reinterpret_cast<LPARAM>(&search));
  std::ofstream report(std::filesystem::path(corvan::system::wide_of(args[2])), std::ios::binary);
  for (HWND window : search.windows) {
    std::wstring name(256, L'\0');
    name.resize(static_cast<std::size_t>(GetClassNameW(window, name.data(), static_cast<int>(name.size()))));
    report << corvan::system::utf8_of(name) << '\t' << awareness_of(window) << '\n';
  }
  return report ? 0 : 3;
}
