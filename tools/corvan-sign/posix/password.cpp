/*
 * Reads key passwords on POSIX from a descriptor, an environment variable or the controlling
 * terminal, and wipes Password text with sodium_memzero on move and destruction. Descriptor and
 * terminal input share one line reader. On the terminal path an EchoOff guard restores the saved
 * settings before the closing newline is written.
 */
#include "corvan-sign/password.h"

#include <fcntl.h>
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace corvan::sign {
namespace {

// Reads one line, byte by byte so that nothing after the newline is taken from a shared descriptor.
Result<Password> read_password_line(int fd, std::string_view source) {
  std::string line;
  // Capacity above the limit means push_back never reallocates, so no unwiped copy of the typed
  // bytes is left in freed memory.
  line.reserve(kMaxPasswordBytes + 1);
  for (;;) {
    char c = 0;
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      sodium_memzero(line.data(), line.size());
      return fail("cannot read the password from " + std::string(source) + ": " + std::strerror(errno));
    }
    if (got == 0 || c == '\n') break;
    // The limit is tested before each byte is kept: 1024 bytes before the newline pass, and a
    // 1025th byte fails rather than being cut.
    if (line.size() == kMaxPasswordBytes) {
      sodium_memzero(line.data(), line.size());
      return fail("the password from " + std::string(source) + " is longer than " +
                  std::to_string(kMaxPasswordBytes) + " bytes");
    }
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return Password(std::move(line));
}

// Restores the terminal's echo when it goes out of scope, whatever happened while reading.
struct EchoOff {
  int fd;
  termios saved{};
  bool changed = false;

  explicit EchoOff(int terminal) : fd(terminal) {
    // If the settings cannot be read, echo stays on and the destructor leaves the terminal alone.
    if (::tcgetattr(fd, &saved) != 0) return;
    termios quiet = saved;
    // ECHONL is cleared too, so even the answer's newline is not echoed; ICANON keeps input line
    // by line.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    quiet.c_lflag |= ICANON;
    changed = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (changed) ::tcsetattr(fd, TCSANOW, &saved);
  }
};

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

Password::Password(Password&& other) noexcept : text_(std::move(other.text_)) {
  // The moved-from string may still hold the bytes, as a short string stored inline does, so they
  // are wiped explicitly.
  sodium_memzero(other.text_.data(), other.text_.size());
  other.text_.clear();
}

Password::~Password() {
  sodium_memzero(text_.data(), text_.size());
}

Result<Password> read_password_from_fd(int fd) {
  if (fd < 0 || ::fcntl(fd, F_GETFD) == -1)
    return fail("the password descriptor " + std::to_string(fd) + " is not open");
  return read_password_line(fd, "descriptor " + std::to_string(fd));
}

Result<Password> read_password_from_environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr)
    return fail("the environment variable " + name + " that should hold the password is not set");
  const std::string_view text(value);
  if (text.size() > kMaxPasswordBytes)
    return fail("the password in " + name + " is longer than " + std::to_string(kMaxPasswordBytes) +
                " bytes");
  return Password(std::string(text));
}

Result<Password> ask_password_on_terminal(std::string_view prompt) {
  const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) {
    return fail(
        "the secret key is encrypted and there is no terminal to ask for its password on; give the "
        "password with --password-fd <descriptor> or --password-env <variable>");
  }
  auto password = [&] {
    // Echo goes off (dropping anything typed ahead) before the prompt shows, so that nothing typed in
    // answer to it is lost.
    const EchoOff echo_off(terminal);
    write_all(terminal, prompt);
    return read_password_line(terminal, "the terminal");
  }();
  // With echo off, the user's Enter printed nothing; this newline moves output off the prompt
  // line.
  write_all(terminal, "\n");
  ::close(terminal);
  return password;
}

}  // namespace corvan::sign
