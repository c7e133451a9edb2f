// Runs a program on a new pseudo-terminal, the way a person at a terminal would: it answers each
// prompt as it appears, then collects the rest of the output and the exit status. For programs that
// read passwords from their controlling terminal only (minisign -G, corvan-sign without a password
// option).
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"

namespace corvan::update_client::testing {

struct PromptAnswer {
  std::string prompt;  // text the program writes before it reads
  std::string answer;  // the line typed in reply, without its newline
};

// Every wait ends at `limit`; the program is then stopped by its id and the result says so (-1).
inline ProgramResult run_on_terminal(std::vector<std::string> args, const std::vector<PromptAnswer>& dialogue,
                                     std::chrono::seconds limit = std::chrono::seconds(180)) {
  int terminal = -1;
  auto argv = detail::argv_of(args);
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid < 0) return {};
  if (pid == 0) {
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ProgramResult result;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t next = 0;           // the next prompt to answer
  std::size_t searched_from = 0;  // output before this was matched already
  bool timed_out = false;
  for (;;) {
    if (next < dialogue.size()) {
      if (const auto at = result.output.find(dialogue[next].prompt, searched_from); at != std::string::npos) {
        const std::string line = dialogue[next].answer + "\n";
        if (::write(terminal, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
        searched_from = at + dialogue[next].prompt.size();
        ++next;
        continue;
      }
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd poll_fd{terminal, POLLIN, 0};
    if (::poll(&poll_fd, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    char buffer[4096];
    const ssize_t got = ::read(terminal, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // EIO once the program has ended and closed its side
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  if (timed_out) ::kill(pid, SIGKILL);
  ::close(terminal);
  result.exit_code = detail::wait_for_exit(pid);
  if (timed_out) {
    result.exit_code = -1;
    result.output += "\n[stopped after " + std::to_string(limit.count()) + " s]";
  }
  return result;
}

}  // namespace corvan::update_client::testing
