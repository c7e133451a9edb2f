// The password of an encrypted secret key: asked on the controlling terminal with echo off, or read
// from a file descriptor or an environment variable for unattended releases. The text is wiped from
// memory when the Password goes away.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "support/error.h"

namespace corvan::sign {

// minisign reads passwords of at most this many bytes; a longer line is refused rather than cut.
inline constexpr std::size_t kMaxPasswordBytes = 1024;

class Password {
 public:
  explicit Password(std::string text) : text_(std::move(text)) {}
  Password(const Password&) = delete;
  Password& operator=(const Password&) = delete;
  Password(Password&& other) noexcept;
  Password& operator=(Password&& other) = delete;
  ~Password();

  std::string_view text() const { return text_; }

 private:
  std::string text_;
};

// Called only when the key file turns out to be encrypted, so unencrypted keys never prompt.
using PasswordSource = std::function<Result<Password>()>;

// One line (up to a newline or the end) from an open descriptor; a trailing "\r" is dropped.
Result<Password> read_password_from_fd(int fd);
// The value of the environment variable `name`.
Result<Password> read_password_from_environment(const std::string& name);
// Shows `prompt` on the controlling terminal and reads one line there with echo off.
Result<Password> ask_password_on_terminal(std::string_view prompt);

}  // namespace corvan::sign
