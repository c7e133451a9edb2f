#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/error.h"

namespace corvan {
namespace {

Result<int> parse_digit(char c, int& calls) {
  ++calls;
  if (c < '0' || c > '9') return fail(std::string("not a digit: ") + c, ErrorKind::malformed);
  return c - '0';
}

Result<void> check_even(int value) {
  if (value % 2 != 0) return fail("odd", ErrorKind::invalid);
  return {};
}

// Two digits, the second even, as text: each step passes its failure on through TRY.
Result<std::string> two_digits(const char* text, int& calls) {
  const int tens = TRY(parse_digit(text[0], calls));
  const int ones = TRY(parse_digit(text[1], calls));
  TRY(check_even(ones));
  return std::to_string(tens * 10 + ones);
}

TEST(Try, YieldsValuesAndPassesFailuresOnWithTheirKind) {
  const struct {
    const char* text;
    const char* value;
    const char* message;
    ErrorKind kind;
    int calls;
  } cases[] = {
      {"42", "42", "", ErrorKind::other, 2},
      {"x2", "", "not a digit: x", ErrorKind::malformed, 1},  // stops at the first failure
      {"4y", "", "not a digit: y", ErrorKind::malformed, 2},
      {"43", "", "odd", ErrorKind::invalid, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int calls = 0;
    const auto result = two_digits(c.text, calls);
    EXPECT_EQ(calls, c.calls);  // each expression is evaluated once
    if (*c.value != '\0') {
      ASSERT_TRUE(result);
      EXPECT_EQ(*result, c.value);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message, c.message);
      EXPECT_EQ(result.error().kind, c.kind);
    }
  }
}

Result<std::unique_ptr<int>> boxed(int value) { return std::make_unique<int>(value); }

Result<int> unbox_sum() {
  auto first = TRY(boxed(2));
  auto second = TRY(boxed(3));
  return *first + *second;
}

TEST(Try, MovesMoveOnlyValuesOut) {
  const auto sum = unbox_sum();
  ASSERT_TRUE(sum);
  EXPECT_EQ(*sum, 5);
}

// Any std::expected works, so modules with their own error type (the URL engine) use it too.
struct OtherError {
  int code;
};
std::expected<int, OtherError> other_step(bool ok) {
  if (!ok) return std::unexpected(OtherError{7});
  return 1;
}
std::expected<int, OtherError> other_chain(bool ok) { return TRY(other_step(ok)) + 1; }

TEST(Try, WorksOnAnyExpected) {
  EXPECT_EQ(other_chain(true).value(), 2);
  ASSERT_FALSE(other_chain(false));
  EXPECT_EQ(other_chain(false).error().code, 7);
}

}  // namespace
}  // namespace corvan
