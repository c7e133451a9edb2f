/*
 * Carries the double's side of the control channel. There is one loopback TCP connection, opened
 * lazily. report writes newline-ended canonical JSON on it from any thread under a mutex, and a
 * detached reader thread parses the lines that come back. start_commands creates a message-only
 * window on its calling thread and starts that reader. Parsed commands, and tasks from post_task,
 * travel to that window as heap objects in the lparam of posted messages; window_procedure takes
 * ownership, runs them and frees them. Tasks posted before start_commands has created the window
 * are discarded unrun.
 */
#include "channel.h"

// winsock2.h before windows.h, which would otherwise bring in the old winsock.h.
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "support/json.h"

namespace corvan::webview2_double {
namespace {

// Posted messages carry a heap nlohmann::json (command_message) or a heap std::function
// (task_message) in lparam, and the receiving window procedure deletes it.
constexpr UINT command_message = WM_APP;
constexpr UINT task_message = WM_APP + 1;
constexpr const wchar_t* window_class = L"CorvanWebView2DoubleChannel";

// Process-wide state shared by the reader thread, the window and every sender. sending serializes
// writes, and run is stored before the reader thread starts.
struct Channel {
  std::mutex sending;
  SOCKET socket = INVALID_SOCKET;
  HWND window = nullptr;
  std::function<void(const nlohmann::json&)> run;
};

// A function-local static, so it is built on first use by whichever thread calls first.
Channel& channel() {
  static Channel instance;
  return instance;
}

constexpr const char* double_port_variable = "CORVAN_WEBVIEW2_DOUBLE_PORT";
constexpr const char* emulator_port_variable = "CORVAN_WEBVIEW2_EMULATOR_PORT";

bool has_variable(const char* name) {
  char text[16] = {};
  DWORD length = GetEnvironmentVariableA(name, text, sizeof text);
  // GetEnvironmentVariableA returns the size it needs when the buffer is too small, so a value of
  // 16 or more characters counts as absent, like an empty or missing one.
  return length > 0 && length < sizeof text;
}

// Connects once, on first use; without the variable, or when nothing listens, the channel stays closed.
SOCKET connection() {
  // Initialized once under the language's thread-safe static rule. A failure is cached as well, so
  // no later call retries the connection.
  static const SOCKET connected = [] {
    char text[16] = {};
    DWORD length = GetEnvironmentVariableA(live_mode() ? emulator_port_variable : double_port_variable, text,
                                           sizeof text);
    if (length == 0 || length >= sizeof text) return INVALID_SOCKET;
    int port = std::atoi(text);
    // atoi gives 0 for text that is not a number, so "abc" and "70000" both leave the channel
    // closed while "8080" connects.
    if (port <= 0 || port > 65535) return INVALID_SOCKET;
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return INVALID_SOCKET;
    SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) return INVALID_SOCKET;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    BOOL no_delay = TRUE;  // each line is a call or an answer someone waits for
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay), sizeof no_delay);
    if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      closesocket(socket);
      return INVALID_SOCKET;
    }
    return socket;
  }();
  return connected;
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == command_message) {
    // The unique_ptr takes the object posted by read_commands, so it is freed even when no run
    // function is set.
    std::unique_ptr<nlohmann::json> command(reinterpret_cast<nlohmann::json*>(lparam));
    if (channel().run) channel().run(*command);
    return 0;
  }
  if (message == task_message) {
    // Takes ownership of the function posted by post_task, so it is deleted right after it runs.
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
    (*task)();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Reads the test's lines and hands each command to the UI thread's window.
void read_commands(SOCKET socket, HWND window) {
  // pending keeps the bytes after the last newline across receives. If {"a":1} plus a newline plus
  // {"b" arrives, the first object is posted and {"b" waits for the rest of its line.
  std::string pending;
  char buffer[4096];
  for (;;) {
    int received = recv(socket, buffer, sizeof buffer, 0);
    // Zero means the test closed the connection and a negative value is an error. Either way the
    // thread ends and no further commands arrive.
    if (received <= 0) return;
    pending.append(buffer, static_cast<std::size_t>(received));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      auto command = parse_json(std::string_view(pending).substr(0, end));
      pending.erase(0, end + 1);
      if (!command || !command->is_object()) {
        report({{"error", "unreadable command"}});
        continue;
      }
      auto* posted = new nlohmann::json(std::move(*command));
      // If the window is gone the post fails, so the command is freed here instead of in
      // window_procedure.
      if (!PostMessageW(window, command_message, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
    }
  }
}

}  // namespace

bool live_mode() {
  // Read once and cached, so changing the variable later has no effect.
  static const bool live = has_variable(emulator_port_variable);
  return live;
}

void report(const nlohmann::json& message) {
  SOCKET socket = connection();
  if (socket == INVALID_SOCKET) return;
  std::string line = canonical_json(message) + "\n";
  // The lock covers only the writes, so concurrent reports go out as whole lines one after
  // another.
  std::lock_guard lock(channel().sending);
  // send may write only part of the buffer, so the loop continues from the offset until all is
  // sent or a send fails.
  for (std::size_t sent = 0; sent < line.size();) {
    int written = send(socket, line.data() + sent, static_cast<int>(line.size() - sent), 0);
    if (written <= 0) return;
    sent += static_cast<std::size_t>(written);
  }
}

void record_call(const char* method, nlohmann::json arguments) {
  report({{"call", method}, {"args", std::move(arguments)}});
}

std::int64_t record_call_with_ticket(const char* method, nlohmann::json arguments) {
  // Atomic, so tickets are unique across threads: the first call gets 1, the next 2.
  static std::atomic<std::int64_t> next{1};
  const std::int64_t ticket = next++;
  report({{"call", method}, {"args", std::move(arguments)}, {"ticket", ticket}});
  return ticket;
}

void start_commands(std::function<void(const nlohmann::json&)> run) {
  Channel& state = channel();
  // A second call returns here and keeps the first run function.
  if (state.window != nullptr) return;
  state.run = std::move(run);
  WNDCLASSW type{};
  type.lpfnWndProc = window_procedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = window_class;
  RegisterClassW(&type);
  // HWND_MESSAGE makes a message-only window. It is never shown and only serves messages posted to
  // this thread.
  state.window =
      CreateWindowExW(0, window_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, type.hInstance, nullptr);
  SOCKET socket = connection();
  // The reader starts only when there is both a connection and a window, and only after run has
  // been stored.
  if (socket != INVALID_SOCKET && state.window != nullptr) {
    std::thread(read_commands, socket, state.window).detach();
  }
}

void post_task(std::function<void()> task) {
  // Freed here unrun when start_commands has not created a window or the post fails.
  auto* posted = new std::function<void()>(std::move(task));
  if (channel().window == nullptr ||
      !PostMessageW(channel().window, task_message, 0, reinterpret_cast<LPARAM>(posted))) {
    delete posted;
  }
}

}  // namespace corvan::webview2_double
