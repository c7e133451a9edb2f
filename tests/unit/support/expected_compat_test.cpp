// std::expected as the shell uses it. Under g++ this exercises the library's own type; under clang 14 it
// exercises the force-included replacement, so both builds must agree on the same behaviour.
#include <gtest/gtest.h>

#include <expected>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "support/error.h"

namespace {

using corvan::Error;
using corvan::Result;

struct Counted {
  static inline int alive = 0;
  int value;
  explicit Counted(int v) : value(v) { ++alive; }
  Counted(const Counted& other) : value(other.value) { ++alive; }
  Counted(Counted&& other) noexcept : value(other.value) { ++alive; }
  Counted& operator=(const Counted&) = default;
  Counted& operator=(Counted&&) = default;
  ~Counted() { --alive; }
};

Result<std::vector<std::string>> words(bool ok) {
  if (!ok) return corvan::fail("no words");
  return std::vector<std::string>{"a", "b"};
}

static_assert(std::is_copy_constructible_v<Result<std::string>>);
static_assert(!std::is_copy_constructible_v<Result<std::unique_ptr<int>>>);
static_assert(std::is_move_constructible_v<Result<std::unique_ptr<int>>>);
static_assert(!std::is_convertible_v<std::expected<std::string_view, int>, std::expected<std::string, int>>);
static_assert(std::is_constructible_v<std::expected<std::string, int>, std::expected<std::string_view, int>>);

TEST(Expected, HoldsValueOrError) {
  auto good = words(true);
  auto bad = words(false);
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(good->size(), 2u);
  EXPECT_EQ((*good)[1], "b");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "no words");
  EXPECT_EQ(bad.value_or(std::vector<std::string>{"x"}), std::vector<std::string>{"x"});
  EXPECT_EQ(good.value_or(std::vector<std::string>{}).size(), 2u);
}

TEST(Expected, ValueOfErrorThrowsTheError) {
  std::expected<int, std::string> bad = std::unexpected(std::string("broken"));
  try {
    (void)bad.value();
    FAIL() << "value() of an error returned";
  } catch (const std::bad_expected_access<std::string>& e) {
    EXPECT_EQ(e.error(), "broken");
  }
}

TEST(Expected, AssignmentSwitchesBetweenValueAndError) {
  std::expected<std::string, int> slot = std::string("first");
  slot = std::unexpected(7);
  ASSERT_FALSE(slot);
  EXPECT_EQ(slot.error(), 7);
  slot = std::string("second");
  ASSERT_TRUE(slot);
  EXPECT_EQ(*slot, "second");
  std::expected<std::string, int> other = std::unexpected(9);
  slot = other;
  EXPECT_EQ(slot, std::unexpected(9));
  slot.swap(other);
  EXPECT_EQ(other.error(), 9);
}

TEST(Expected, DestroysExactlyWhatItHolds) {
  Counted::alive = 0;
  {
    std::expected<Counted, Counted> a(std::in_place, 1);
    std::expected<Counted, Counted> b(std::unexpect, 2);
    EXPECT_EQ(Counted::alive, 2);
    a = b;
    EXPECT_EQ(Counted::alive, 2);
    EXPECT_EQ(a.error().value, 2);
    b = std::expected<Counted, Counted>(std::in_place, 3);
    EXPECT_EQ(Counted::alive, 2);
    auto c = std::move(b);
    EXPECT_EQ(c->value, 3);
    EXPECT_EQ(Counted::alive, 3);
  }
  EXPECT_EQ(Counted::alive, 0);
}

TEST(Expected, MoveOnlyValues) {
  Result<std::unique_ptr<int>> made = std::make_unique<int>(4);
  auto moved = std::move(made);
  ASSERT_TRUE(moved);
  EXPECT_EQ(**moved, 4);
  auto taken = std::move(moved).value();
  EXPECT_EQ(*taken, 4);
}

TEST(Expected, VoidResult) {
  Result<void> ok;
  Result<void> bad = corvan::fail("nope");
  EXPECT_TRUE(ok);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "nope");
  ok = bad;
  EXPECT_FALSE(ok);
  bad.emplace();
  EXPECT_TRUE(bad);
  EXPECT_NO_THROW(bad.value());
  EXPECT_THROW(ok.value(), std::bad_expected_access<Error>);
}

TEST(Expected, ComparesValuesAndErrors) {
  std::expected<int, std::string> one = 1;
  std::expected<long, std::string> also_one = 1L;
  std::expected<int, std::string> err = std::unexpected(std::string("e"));
  EXPECT_TRUE(one == also_one);
  EXPECT_TRUE(one == 1);
  EXPECT_FALSE(one == 2);
  EXPECT_FALSE(one == err);
  EXPECT_TRUE(err == std::unexpected(std::string("e")));
  EXPECT_FALSE(one == std::unexpected(std::string("e")));
}

}  // namespace
