#include "x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace corvan::host::e2e {

namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    if (read >= 0) close(read);
    if (write >= 0) close(write);
  }
};

std::vector<char*> argument_vector(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (const auto& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Starts a program found on PATH; its standard output goes to `stdout_fd` when given. The child keeps
// `keep_fd` open (and nothing else beyond standard streams, which are not close-on-exec here).
pid_t spawn(const std::vector<std::string>& argv, int stdout_fd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  auto pointers = argument_vector(argv);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

// Waits for the child to end, up to the limit; true and its status when it did.
std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (true) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0) return std::nullopt;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void terminate(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (!wait_for_exit(pid, std::chrono::seconds(10))) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  pid = -1;
}

// Reads what the child writes to the pipe until it closes or the limit passes.
std::string read_all(int fd, Clock::time_point deadline, bool stop_at_newline) {
  std::string text;
  char buffer[4096];
  while (Clock::now() < deadline) {
    pollfd wait{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (poll(&wait, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0) break;
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    if (stop_at_newline && text.find('\n') != std::string::npos) break;
  }
  return text;
}

}  // namespace

std::optional<std::string> run_and_capture(const std::vector<std::string>& argv, std::chrono::seconds limit) {
  Pipe out;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  out.read = fds[0];
  out.write = fds[1];
  const pid_t pid = spawn(argv, out.write);
  close(out.write);
  out.write = -1;
  if (pid < 0) return std::nullopt;
  std::string text = read_all(out.read, Clock::now() + limit, false);
  const auto status = wait_for_exit(pid, std::chrono::seconds(5));
  if (!status) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return std::nullopt;
  }
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
  return text;
}

XSession::~XSession() {
  stop();
}

std::optional<std::string> XSession::start() {
  std::string pattern = (std::filesystem::temp_directory_path() / "corvan-host-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return std::string("cannot create a temporary folder");
  root_ = pattern;
  const std::pair<const char*, const char*> folders[] = {{"HOME", "home"},
                                                         {"XDG_DATA_HOME", "home/.local/share"},
                                                         {"XDG_CACHE_HOME", "home/.cache"},
                                                         {"XDG_CONFIG_HOME", "home/.config"},
                                                         {"XDG_RUNTIME_DIR", "runtime"}};
  for (const auto& [variable, folder] : folders) {
    const auto path = root_ / folder;
    std::filesystem::create_directories(path);
    setenv(variable, path.c_str(), 1);
  }
  chmod((root_ / "runtime").c_str(), 0700);
  unsetenv("WAYLAND_DISPLAY");
  setenv("GDK_BACKEND", "x11", 1);

  // Xvfb picks a free display number itself and writes it to the descriptor given with -displayfd.
  int fds[2];
  if (pipe(fds) != 0) return std::string("cannot create a pipe");
  Pipe display_pipe{fds[0], fds[1]};
  fcntl(display_pipe.read, F_SETFD, FD_CLOEXEC);
  xvfb_ = spawn({"Xvfb", "-displayfd", std::to_string(display_pipe.write), "-screen", "0", "1920x1080x24",
                 "-nolisten", "tcp"});
  close(display_pipe.write);
  display_pipe.write = -1;
  if (xvfb_ < 0) return std::string("cannot start Xvfb");
  std::string number = read_all(display_pipe.read, Clock::now() + std::chrono::seconds(60), true);
  while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
  if (number.empty()) return std::string("Xvfb did not report its display");
  display_ = ":" + number;
  setenv("DISPLAY", display_.c_str(), 1);

  window_manager_ = spawn({"openbox", "--sm-disable"});
  if (window_manager_ < 0) return std::string("cannot start openbox");
  // The window manager is ready once it has announced itself on the root window.
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline) {
    const auto check =
        run_and_capture({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, std::chrono::seconds(10));
    if (check && check->find("window id") != std::string::npos) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::string("openbox did not start");
}

std::optional<std::string> XSession::start_session_bus() {
  // The bus writes its address to the descriptor given with --print-address once it listens.
  int fds[2];
  if (pipe(fds) != 0) return std::string("cannot create a pipe");
  Pipe address_pipe{fds[0], fds[1]};
  fcntl(address_pipe.read, F_SETFD, FD_CLOEXEC);
  bus_ = spawn(
      {"dbus-daemon", "--session", "--nofork", "--print-address=" + std::to_string(address_pipe.write)});
  close(address_pipe.write);
  address_pipe.write = -1;
  if (bus_ < 0) return std::string("cannot start dbus-daemon");
  std::string address = read_all(address_pipe.read, Clock::now() + std::chrono::seconds(60), true);
  while (!address.empty() && (address.back() == '\n' || address.back() == '\r')) address.pop_back();
  if (address.empty()) return std::string("dbus-daemon did not report its address");
  bus_address_ = address;
  setenv("DBUS_SESSION_BUS_ADDRESS", bus_address_.c_str(), 1);
  return std::nullopt;
}

void XSession::stop() {
  terminate(bus_);
  terminate(window_manager_);
  terminate(xvfb_);
  if (!root_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
    root_.clear();
  }
}

}  // namespace corvan::host::e2e
