// The one error type of the shell: a descriptive text, with a kind where a caller decides by it.
// Operations return Result<T>; nothing throws across module boundaries.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include "support/try.h"

namespace corvan {

// What a caller may need to tell apart without reading the text. Most errors are `other`: the
// message is all anyone does with them.
enum class ErrorKind : std::uint8_t {
  other,
  // A component the program needs is not installed (the WebView2 runtime): the user is told so.
  runtime_missing,
  // The request never got an answer (no connection, refused, timed out): another server may answer.
  unreachable,
  // The input is not in the expected notation at all (not JSON).
  malformed,
  // The input is well-formed but does not make what was expected (a manifest without a version).
  invalid,
};

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::other;
};

// A value or the Error that kept it from being made. [[nodiscard]]: a dropped Result is a compile
// error, so a failure is always either handled or passed on (TRY).
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using Base = std::expected<T, Error>;
  using Base::Base;
  // From a plain std::expected<T, Error> (what generic code and the monadic operations make).
  constexpr Result(Base base) noexcept(std::is_nothrow_move_constructible_v<Base>) : Base(std::move(base)) {}
};

inline std::unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::other) {
  return std::unexpected(Error{std::move(message), kind});
}

}  // namespace corvan
