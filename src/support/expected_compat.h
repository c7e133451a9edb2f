// std::expected for toolchains whose standard library hides it.
//
// libstdc++ 12 ships <expected> but enables it only for compilers that report C++20 concepts in full
// (__cpp_concepts >= 202002L); clang 14 does not, so with it <expected> is empty. The build force-includes
// this header for such a compiler (cmake/CorvanCompat.cmake), and it supplies what g++ 12's library offers:
// std::expected (also for void), std::unexpected, std::unexpect and std::bad_expected_access, without the
// monadic members (and_then, transform, ...) that g++ 12 lacks too, so code that builds with one compiler
// builds with the other. Where the library has its own, this header only includes <expected>.
//
// Differences from the standard type, none of which the shell relies on: special members are never
// trivial, and assignment that replaces a value by an error (or back) gives only the basic exception
// guarantee.
#pragma once

#include <version>
#if __has_include(<expected>)
#include <expected>
#endif

#if !defined(__cpp_lib_expected)

#include <exception>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>

// Declaring these in namespace std is what makes code written against the standard header compile
// unchanged; the guard above keeps them out wherever the library declares them itself.
namespace std {

template <class E>
class unexpected;

template <class E>
class bad_expected_access;

template <>
class bad_expected_access<void> : public exception {
 public:
  const char* what() const noexcept override { return "bad access to std::expected without expected value"; }

 protected:
  bad_expected_access() noexcept = default;
  bad_expected_access(const bad_expected_access&) = default;
  bad_expected_access(bad_expected_access&&) = default;
  bad_expected_access& operator=(const bad_expected_access&) = default;
  bad_expected_access& operator=(bad_expected_access&&) = default;
  ~bad_expected_access() override = default;
};

template <class E>
class bad_expected_access : public bad_expected_access<void> {
 public:
  explicit bad_expected_access(E e) : error_(std::move(e)) {}
  E& error() & noexcept { return error_; }
  const E& error() const& noexcept { return error_; }
  E&& error() && noexcept { return std::move(error_); }
  const E&& error() const&& noexcept { return std::move(error_); }

 private:
  E error_;
};

struct unexpect_t {
  explicit unexpect_t() = default;
};
inline constexpr unexpect_t unexpect{};

template <class E>
class unexpected {
 public:
  constexpr unexpected(const unexpected&) = default;
  constexpr unexpected(unexpected&&) = default;
  constexpr unexpected& operator=(const unexpected&) = default;
  constexpr unexpected& operator=(unexpected&&) = default;

  template <class Err = E>
  requires(!is_same_v<remove_cvref_t<Err>, unexpected> && !is_same_v<remove_cvref_t<Err>, in_place_t> &&
           is_constructible_v<E, Err>) constexpr explicit unexpected(Err&& e)
      : error_(std::forward<Err>(e)) {}

  template <class... Args>
  requires is_constructible_v<E, Args...>
  constexpr explicit unexpected(in_place_t, Args&&... args) : error_(std::forward<Args>(args)...) {}

  template <class U, class... Args>
  requires is_constructible_v < E, initializer_list<U>
  &, Args... > constexpr explicit unexpected(in_place_t, initializer_list<U> il, Args&&... args)
      : error_(il, std::forward<Args>(args)...) {}

  constexpr E& error() & noexcept { return error_; }
  constexpr const E& error() const& noexcept { return error_; }
  constexpr E&& error() && noexcept { return std::move(error_); }
  constexpr const E&& error() const&& noexcept { return std::move(error_); }

  constexpr void swap(unexpected& other) noexcept(is_nothrow_swappable_v<E>) {
    using std::swap;
    swap(error_, other.error_);
  }
  friend constexpr void swap(unexpected& x, unexpected& y) noexcept(noexcept(x.swap(y))) { x.swap(y); }

  template <class E2>
  friend constexpr bool operator==(const unexpected& x, const unexpected<E2>& y) {
    return x.error() == y.error();
  }

 private:
  E error_;
};

template <class E>
unexpected(E) -> unexpected<E>;

template <class T, class E>
class expected;

namespace corvan_expected_detail {

template <class T>
inline constexpr bool is_expected = false;
template <class T, class E>
inline constexpr bool is_expected<expected<T, E>> = true;

template <class T>
inline constexpr bool is_unexpected = false;
template <class E>
inline constexpr bool is_unexpected<unexpected<E>> = true;

}  // namespace corvan_expected_detail

template <class T, class E>
class expected {
 public:
  using value_type = T;
  using error_type = E;
  using unexpected_type = unexpected<E>;
  template <class U>
  using rebind = expected<U, error_type>;

  constexpr expected() requires is_default_constructible_v<T> : value_(), has_value_(true) {}

  constexpr expected(const expected& other) requires(is_copy_constructible_v<T>&& is_copy_constructible_v<E>)
      : has_value_(other.has_value_) {
    if (has_value_) {
      std::construct_at(std::addressof(value_), other.value_);
    } else {
      std::construct_at(std::addressof(error_), other.error_);
    }
  }

  constexpr expected(expected&& other) noexcept(
      is_nothrow_move_constructible_v<T>&& is_nothrow_move_constructible_v<
          E>) requires(is_move_constructible_v<T>&& is_move_constructible_v<E>)
      : has_value_(other.has_value_) {
    if (has_value_) {
      std::construct_at(std::addressof(value_), std::move(other.value_));
    } else {
      std::construct_at(std::addressof(error_), std::move(other.error_));
    }
  }

  template <class U, class G>
  requires(is_constructible_v<T, const U&>&& is_constructible_v<E, const G&> &&
           !is_same_v<expected<U, G>, expected>) constexpr explicit(!is_convertible_v<const U&, T> ||
                                                                    !is_convertible_v<const G&, E>)
      expected(const expected<U, G>& other)
      : has_value_(other.has_value()) {
    if (has_value_) {
      std::construct_at(std::addressof(value_), *other);
    } else {
      std::construct_at(std::addressof(error_), other.error());
    }
  }

  template <class U, class G>
  requires(is_constructible_v<T, U>&& is_constructible_v<E, G> &&
           !is_same_v<expected<U, G>, expected>) constexpr explicit(!is_convertible_v<U, T> ||
                                                                    !is_convertible_v<G, E>)
      expected(expected<U, G>&& other)
      : has_value_(other.has_value()) {
    if (has_value_) {
      std::construct_at(std::addressof(value_), std::move(*other));
    } else {
      std::construct_at(std::addressof(error_), std::move(other.error()));
    }
  }

  template <class U = T>
  requires(!is_same_v<remove_cvref_t<U>, in_place_t> && !is_same_v<remove_cvref_t<U>, unexpect_t> &&
           !is_same_v<remove_cvref_t<U>, expected> &&
           !corvan_expected_detail::is_unexpected<remove_cvref_t<U>> &&
           is_constructible_v<T, U>) constexpr explicit(!is_convertible_v<U, T>) expected(U&& v)
      : value_(std::forward<U>(v)), has_value_(true) {}

  template <class G>
  requires is_constructible_v<E, const G&>
  constexpr explicit(!is_convertible_v<const G&, E>) expected(const unexpected<G>& e)
      : error_(e.error()), has_value_(false) {}

  template <class G>
  requires is_constructible_v<E, G>
  constexpr explicit(!is_convertible_v<G, E>) expected(unexpected<G>&& e)
      : error_(std::move(e.error())), has_value_(false) {}

  template <class... Args>
  requires is_constructible_v<T, Args...>
  constexpr explicit expected(in_place_t, Args&&... args)
      : value_(std::forward<Args>(args)...), has_value_(true) {}

  template <class U, class... Args>
  requires is_constructible_v < T, initializer_list<U>
  &,
      Args... > constexpr explicit expected(in_place_t, initializer_list<U> il, Args&&... args)
      : value_(il, std::forward<Args>(args)...),
  has_value_(true) {}

  template <class... Args>
  requires is_constructible_v<E, Args...>
  constexpr explicit expected(unexpect_t, Args&&... args)
      : error_(std::forward<Args>(args)...), has_value_(false) {}

  template <class U, class... Args>
  requires is_constructible_v < E, initializer_list<U>
  &,
      Args... > constexpr explicit expected(unexpect_t, initializer_list<U> il, Args&&... args)
      : error_(il, std::forward<Args>(args)...),
  has_value_(false) {}

  constexpr ~expected() { destroy(); }

  constexpr expected& operator=(const expected& other) requires(
      is_copy_constructible_v<T>&& is_copy_assignable_v<T>&& is_copy_constructible_v<E>&&
          is_copy_assignable_v<E>) {
    if (this == &other) return *this;
    if (has_value_ && other.has_value_) {
      value_ = other.value_;
    } else if (!has_value_ && !other.has_value_) {
      error_ = other.error_;
    } else if (other.has_value_) {
      replace_with_value(other.value_);
    } else {
      replace_with_error(other.error_);
    }
    return *this;
  }

  constexpr expected& operator=(expected&& other) noexcept(
      is_nothrow_move_assignable_v<T>&& is_nothrow_move_constructible_v<T>&& is_nothrow_move_assignable_v<E>&&
          is_nothrow_move_constructible_v<E>) requires(is_move_constructible_v<T>&& is_move_assignable_v<T>&&
                                                           is_move_constructible_v<E>&&
                                                               is_move_assignable_v<E>) {
    if (this == &other) return *this;
    if (has_value_ && other.has_value_) {
      value_ = std::move(other.value_);
    } else if (!has_value_ && !other.has_value_) {
      error_ = std::move(other.error_);
    } else if (other.has_value_) {
      replace_with_value(std::move(other.value_));
    } else {
      replace_with_error(std::move(other.error_));
    }
    return *this;
  }

  template <class U = T>
  requires(!is_same_v<expected, remove_cvref_t<U>> &&
           !corvan_expected_detail::is_unexpected<remove_cvref_t<U>> && is_constructible_v<T, U> &&
           is_assignable_v<T&, U>) constexpr expected&
  operator=(U&& v) {
    if (has_value_) {
      value_ = std::forward<U>(v);
    } else {
      replace_with_value(std::forward<U>(v));
    }
    return *this;
  }

  template <class G>
  requires(is_constructible_v<E, const G&>&& is_assignable_v<E&, const G&>) constexpr expected& operator=(
      const unexpected<G>& e) {
    if (has_value_) {
      replace_with_error(e.error());
    } else {
      error_ = e.error();
    }
    return *this;
  }

  template <class G>
  requires(is_constructible_v<E, G>&& is_assignable_v<E&, G>) constexpr expected& operator=(
      unexpected<G>&& e) {
    if (has_value_) {
      replace_with_error(std::move(e.error()));
    } else {
      error_ = std::move(e.error());
    }
    return *this;
  }

  template <class... Args>
  requires is_nothrow_constructible_v<T, Args...>
  constexpr T& emplace(Args&&... args) noexcept {
    destroy();
    std::construct_at(std::addressof(value_), std::forward<Args>(args)...);
    has_value_ = true;
    return value_;
  }

  constexpr void swap(expected& other) {
    expected tmp(std::move(other));
    other = std::move(*this);
    *this = std::move(tmp);
  }
  friend constexpr void swap(expected& x, expected& y) { x.swap(y); }

  constexpr const T* operator->() const noexcept { return std::addressof(value_); }
  constexpr T* operator->() noexcept { return std::addressof(value_); }
  constexpr const T& operator*() const& noexcept { return value_; }
  constexpr T& operator*() & noexcept { return value_; }
  constexpr const T&& operator*() const&& noexcept { return std::move(value_); }
  constexpr T&& operator*() && noexcept { return std::move(value_); }
  constexpr explicit operator bool() const noexcept { return has_value_; }
  constexpr bool has_value() const noexcept { return has_value_; }

  constexpr const T& value() const& {
    if (!has_value_) throw bad_expected_access<E>(error_);
    return value_;
  }
  constexpr T& value() & {
    if (!has_value_) throw bad_expected_access<E>(as_const(error_));
    return value_;
  }
  constexpr const T&& value() const&& {
    if (!has_value_) throw bad_expected_access<E>(std::move(error_));
    return std::move(value_);
  }
  constexpr T&& value() && {
    if (!has_value_) throw bad_expected_access<E>(std::move(error_));
    return std::move(value_);
  }

  constexpr const E& error() const& noexcept { return error_; }
  constexpr E& error() & noexcept { return error_; }
  constexpr const E&& error() const&& noexcept { return std::move(error_); }
  constexpr E&& error() && noexcept { return std::move(error_); }

  template <class U>
  constexpr T value_or(U&& fallback) const& {
    return has_value_ ? value_ : static_cast<T>(std::forward<U>(fallback));
  }
  template <class U>
  constexpr T value_or(U&& fallback) && {
    return has_value_ ? std::move(value_) : static_cast<T>(std::forward<U>(fallback));
  }

  template <class T2, class E2>
  requires(!is_void_v<T2>) friend constexpr bool operator==(const expected& x, const expected<T2, E2>& y) {
    if (x.has_value() != y.has_value()) return false;
    return x.has_value() ? static_cast<bool>(*x == *y) : static_cast<bool>(x.error() == y.error());
  }
  template <class T2>
  requires(!corvan_expected_detail::is_expected<T2>) friend constexpr bool operator==(const expected& x,
                                                                                      const T2& v) {
    return x.has_value() && static_cast<bool>(*x == v);
  }
  template <class E2>
  friend constexpr bool operator==(const expected& x, const unexpected<E2>& e) {
    return !x.has_value() && static_cast<bool>(x.error() == e.error());
  }

 private:
  constexpr void destroy() {
    if (has_value_) {
      std::destroy_at(std::addressof(value_));
    } else {
      std::destroy_at(std::addressof(error_));
    }
  }

  template <class U>
  constexpr void replace_with_value(U&& v) {
    std::destroy_at(std::addressof(error_));
    std::construct_at(std::addressof(value_), std::forward<U>(v));
    has_value_ = true;
  }

  template <class G>
  constexpr void replace_with_error(G&& e) {
    std::destroy_at(std::addressof(value_));
    std::construct_at(std::addressof(error_), std::forward<G>(e));
    has_value_ = false;
  }

  union {
    T value_;
    E error_;
  };
  bool has_value_;
};

template <class T, class E>
requires is_void_v<T>
class expected<T, E> {
 public:
  using value_type = T;
  using error_type = E;
  using unexpected_type = unexpected<E>;
  template <class U>
  using rebind = expected<U, error_type>;

  constexpr expected() noexcept : has_value_(true) {}

  constexpr expected(const expected& other) requires is_copy_constructible_v<E>
      : has_value_(other.has_value_) {
    if (!has_value_) std::construct_at(std::addressof(error_), other.error_);
  }

  constexpr expected(expected&& other) noexcept(is_nothrow_move_constructible_v<E>) requires
      is_move_constructible_v<E> : has_value_(other.has_value_) {
    if (!has_value_) std::construct_at(std::addressof(error_), std::move(other.error_));
  }

  template <class G>
  requires is_constructible_v<E, const G&>
  constexpr explicit(!is_convertible_v<const G&, E>) expected(const unexpected<G>& e)
      : error_(e.error()), has_value_(false) {}

  template <class G>
  requires is_constructible_v<E, G>
  constexpr explicit(!is_convertible_v<G, E>) expected(unexpected<G>&& e)
      : error_(std::move(e.error())), has_value_(false) {}

  constexpr explicit expected(in_place_t) noexcept : has_value_(true) {}

  template <class... Args>
  requires is_constructible_v<E, Args...>
  constexpr explicit expected(unexpect_t, Args&&... args)
      : error_(std::forward<Args>(args)...), has_value_(false) {}

  constexpr ~expected() {
    if (!has_value_) std::destroy_at(std::addressof(error_));
  }

  constexpr expected& operator=(const expected& other) requires(
      is_copy_constructible_v<E>&& is_copy_assignable_v<E>) {
    if (this == &other) return *this;
    assign(other.has_value_, other.error_);
    return *this;
  }

  constexpr expected& operator=(expected&& other) noexcept(
      is_nothrow_move_constructible_v<E>&&
          is_nothrow_move_assignable_v<E>) requires(is_move_constructible_v<E>&& is_move_assignable_v<E>) {
    if (this == &other) return *this;
    assign(other.has_value_, std::move(other.error_));
    return *this;
  }

  template <class G>
  requires(is_constructible_v<E, const G&>&& is_assignable_v<E&, const G&>) constexpr expected& operator=(
      const unexpected<G>& e) {
    assign(false, e.error());
    return *this;
  }

  template <class G>
  requires(is_constructible_v<E, G>&& is_assignable_v<E&, G>) constexpr expected& operator=(
      unexpected<G>&& e) {
    assign(false, std::move(e.error()));
    return *this;
  }

  constexpr void emplace() noexcept {
    if (!has_value_) {
      std::destroy_at(std::addressof(error_));
      has_value_ = true;
    }
  }

  constexpr void swap(expected& other) {
    expected tmp(std::move(other));
    other = std::move(*this);
    *this = std::move(tmp);
  }
  friend constexpr void swap(expected& x, expected& y) { x.swap(y); }

  constexpr explicit operator bool() const noexcept { return has_value_; }
  constexpr bool has_value() const noexcept { return has_value_; }
  constexpr void operator*() const noexcept {}

  constexpr void value() const& {
    if (!has_value_) throw bad_expected_access<E>(error_);
  }
  constexpr void value() && {
    if (!has_value_) throw bad_expected_access<E>(std::move(error_));
  }

  constexpr const E& error() const& noexcept { return error_; }
  constexpr E& error() & noexcept { return error_; }
  constexpr const E&& error() const&& noexcept { return std::move(error_); }
  constexpr E&& error() && noexcept { return std::move(error_); }

  template <class T2, class E2>
  requires is_void_v<T2>
  friend constexpr bool operator==(const expected& x, const expected<T2, E2>& y) {
    if (x.has_value() != y.has_value()) return false;
    return x.has_value() || static_cast<bool>(x.error() == y.error());
  }
  template <class E2>
  friend constexpr bool operator==(const expected& x, const unexpected<E2>& e) {
    return !x.has_value() && static_cast<bool>(x.error() == e.error());
  }

 private:
  template <class G>
  constexpr void assign(bool has_value, G&& e) {
    if (has_value) {
      emplace();
    } else if (has_value_) {
      std::construct_at(std::addressof(error_), std::forward<G>(e));
      has_value_ = false;
    } else {
      error_ = std::forward<G>(e);
    }
  }

  union {
    E error_;
  };
  bool has_value_;
};

}  // namespace std

#endif  // !defined(__cpp_lib_expected)
