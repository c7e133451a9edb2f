// The single-instance facility's Windows form in real processes, driven by run_under_wine.py. Each
// mode is one role in the exchange between instances:
//
//   probe first <identifier> <log> <ready> [hold]
//       The start-up test; as the first instance it writes <ready> once its message window exists and
//       appends every forwarded start to <log> as one line (working directory, then each argument,
//       separated by tabs). It ends after a forwarded start with the argument "quit". With "hold" it
//       receives starts but gives the facility its callback only once told so by `probe signal`.
//   probe second <identifier> [arguments...]
//       The start-up test as a later start: its whole command line is what is forwarded.
//   probe hold-mutex <identifier> <ready>
//       Holds the instance mutex without a message window until told so by `probe signal`.
//   probe send-tag <identifier> <tag> <text>
//       Sends the running instance's window a copy-data record with any tag, as another program could.
//   probe impostor <identifier> <log> <ready>
//       Another program that takes the instance names: creates the mutex (or opens the existing one)
//       and a window of the message window's class and name with plain Win32 calls, appends the text
//       of every copy-data record it receives to <log>, and ends when told so by `probe signal`. The
//       driver runs it from a copy of this program in another folder.
//   probe signal <identifier>
//       Tells a holding `first`, `hold-mutex` or `impostor` to go on.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/fake/fake_host.h"
#include "platform/system/command_line.h"
#include "platform/system/win32/wide_text.h"
#include "single_instance/single_instance.h"
#include "single_instance/win32/forwarding_window.h"

namespace {

using corvan::single_instance::SingleInstance;
using corvan::single_instance::StartRole;
using namespace std::chrono_literals;

// Exit statuses the driver reads. A second start that handed over ends with 0, as the program does.
enum Status : int {
  ok = 0,
  usage = 2,
  became_first = 10,
  ran_standalone = 11,
  no_window = 12,
  not_handled = 13,
  unexpected_result = 14,
  no_event = 15,
  not_first = 20,  // plus the role
  not_forwarding = 30,
  cannot_write = 31,
};

std::filesystem::path path_of(const std::string& utf8) {
  return std::filesystem::path(corvan::system::wide_of(utf8));
}

std::wstring event_name(const std::string& identifier) {
  return corvan::system::wide_of(identifier + "-test-go");
}

// Written beside and renamed into place, so the driver never reads half a marker.
bool write_marker(const std::string& target) {
  const std::filesystem::path path = path_of(target);
  std::filesystem::path partial = path;
  partial += L".partial";
  {
    std::ofstream out(partial, std::ios::binary);
    out << GetCurrentProcessId() << '\n';
    if (!out) return false;
  }
  return MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void append_start(const std::string& log, std::span<const std::string> args, std::string_view directory) {
  std::string line(directory);
  for (const std::string& arg : args) line += "\t" + arg;
  line += "\n";
  std::ofstream out(path_of(log), std::ios::binary | std::ios::app);
  out << line;
}

// Handles the thread's messages until WM_QUIT; while `go` is given, also waits for it to be set and
// then runs `on_go` once.
void run_message_loop(HANDLE go, const std::function<void()>& on_go) {
  bool waiting = go != nullptr;
  for (;;) {
    const DWORD woken = MsgWaitForMultipleObjects(waiting ? 1 : 0, &go, FALSE, INFINITE, QS_ALLINPUT);
    if (waiting && woken == WAIT_OBJECT_0) {
      waiting = false;
      on_go();
      continue;
    }
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) return;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

int run_first(const std::vector<std::string>& args) {
  if (args.size() < 5) return usage;
  const std::string& identifier = args[2];
  const std::string& log = args[3];
  const bool hold = args.size() > 5 && args[5] == "hold";
  const HANDLE go = CreateEventW(nullptr, TRUE, FALSE, event_name(identifier).c_str());

  auto options = corvan::single_instance::default_options(identifier);
  if (!options) return usage;
  SingleInstance instance =
      SingleInstance::start_up(*options, corvan::system::current_directory_text(), args);
  if (instance.role() != StartRole::first) return not_first + static_cast<int>(instance.role());

  corvan::host::fake::FakeHost host;
  const auto start_forwarding = [&] {
    instance.start_forwarding(host,
                              [&log](std::span<const std::string> forwarded, std::string_view directory) {
                                append_start(log, forwarded, directory);
                                for (const std::string& arg : forwarded) {
                                  if (arg == "quit") PostQuitMessage(0);
                                }
                              });
  };
  if (!hold) {
    start_forwarding();
    if (!instance.forwarding()) return not_forwarding;
  }
  if (!instance.holds_lock() || corvan::single_instance::find_forwarding_window(identifier) == nullptr)
    return not_forwarding;
  if (!write_marker(args[4])) return cannot_write;

  run_message_loop(hold ? go : nullptr, start_forwarding);
  instance.release();
  // After the exit handling the window is gone.
  return corvan::single_instance::find_forwarding_window(identifier) == nullptr ? ok : unexpected_result;
}

int run_second(const std::vector<std::string>& args) {
  if (args.size() < 3) return usage;
  auto options = corvan::single_instance::default_options(args[2]);
  if (!options) return usage;
  // Generous, so that a slow machine running twenty of these at once cannot turn a late answer into a
  // start the driver reports as lost.
  options->reply_limit = 2min;
  SingleInstance instance =
      SingleInstance::start_up(*options, corvan::system::current_directory_text(), args);
  switch (instance.role()) {
    case StartRole::forwarded:
      return ok;
    case StartRole::first:
      return became_first;
    case StartRole::standalone:
      return ran_standalone;
  }
  return usage;
}

int run_hold_mutex(const std::vector<std::string>& args) {
  if (args.size() < 4) return usage;
  const HANDLE go = CreateEventW(nullptr, TRUE, FALSE, event_name(args[2]).c_str());
  const std::wstring name = corvan::system::wide_of(args[2]) + L"-sim";
  const HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
  if (mutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) return not_first;
  if (!write_marker(args[3])) return cannot_write;
  WaitForSingleObject(go, INFINITE);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  return ok;
}

int run_send_tag(const std::vector<std::string>& args) {
  if (args.size() < 5) return usage;
  const HWND target = corvan::single_instance::find_forwarding_window(args[2]);
  if (target == nullptr) return no_window;
  const auto tag = static_cast<std::uintptr_t>(std::strtoull(args[3].c_str(), nullptr, 10));
  const auto result = corvan::single_instance::send_copy_data(target, tag, args[4] + '\0', 60s);
  if (!result) return not_handled;
  return *result == 1 ? ok : unexpected_result;
}

std::string impostor_log;

LRESULT CALLBACK impostor_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA) {
    const auto* record = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    std::ofstream out(path_of(impostor_log), std::ios::binary | std::ios::app);
    out << std::string(static_cast<const char*>(record->lpData), record->cbData) << '\n';
    return 1;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

int run_impostor(const std::vector<std::string>& args) {
  if (args.size() < 5) return usage;
  const std::string& identifier = args[2];
  impostor_log = args[3];
  const HANDLE go = CreateEventW(nullptr, TRUE, FALSE, event_name(identifier).c_str());
  const HANDLE mutex = CreateMutexW(nullptr, TRUE, corvan::system::wide_of(identifier + "-sim").c_str());
  const std::wstring class_name = corvan::system::wide_of(identifier + "-sic");
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = impostor_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = class_name.c_str();
  if (RegisterClassExW(&window_class) == 0) return no_window;
  const HWND window = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT,
                                      class_name.c_str(), corvan::system::wide_of(identifier + "-siw").c_str(), 0,
                                      0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) return no_window;
  SetWindowLongPtrW(window, GWL_STYLE, WS_POPUP | WS_VISIBLE);
  if (!write_marker(args[4])) return cannot_write;
  run_message_loop(go, [] { PostQuitMessage(0); });
  DestroyWindow(window);
  if (mutex != nullptr) CloseHandle(mutex);
  return ok;
}

int run_signal(const std::vector<std::string>& args) {
  if (args.size() < 3) return usage;
  const HANDLE go = OpenEventW(EVENT_MODIFY_STATE, FALSE, event_name(args[2]).c_str());
  if (go == nullptr || !SetEvent(go)) return no_event;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = corvan::system::program_arguments(argc, argv);
  if (args.size() < 2) return usage;
  const std::string& mode = args[1];
  if (mode == "first") return run_first(args);
  if (mode == "second") return run_second(args);
  if (mode == "hold-mutex") return run_hold_mutex(args);
  if (mode == "send-tag") return run_send_tag(args);
  if (mode == "impostor") return run_impostor(args);
  if (mode == "signal") return run_signal(args);
  std::fprintf(stderr, "unknown mode\n");
  return usage;
}
