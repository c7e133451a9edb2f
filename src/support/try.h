// TRY: passes a failure on from the enclosing function, or yields the value. Works on any
// std::expected (Result, the URL engine's own results), so it needs nothing but the standard library.
#pragma once

#include <expected>
#include <type_traits>
#include <utility>

namespace corvan::detail {

// The value TRY yields: the expected's own, or nothing for expected<void, E>.
template <class Expected, class Value = typename std::remove_cvref_t<Expected>::value_type>
Value take_value(Expected&& result) {
  if constexpr (!std::is_void_v<Value>) return std::move(*result);
}

}  // namespace corvan::detail

// Evaluates an expression giving a Result (or any std::expected), returns its error from the
// enclosing function when it failed, and otherwise yields its value:
//   auto text = TRY(read_text(path));
//   TRY(write_text(path, text));
// A GNU statement expression (GCC, clang and mingw alike); __extension__ keeps -Wpedantic quiet.
#define TRY(expression)                                              \
  __extension__({                                                    \
    auto&& corvan_try_result_ = (expression);                        \
    if (!corvan_try_result_) [[unlikely]]                            \
      return std::unexpected(std::move(corvan_try_result_).error()); \
    ::corvan::detail::take_value(std::move(corvan_try_result_));     \
  })
