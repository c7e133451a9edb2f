// The one error type of the shell: a descriptive text. Operations return Result<T>; nothing throws
// across module boundaries.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace corvan {

struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

}  // namespace corvan
