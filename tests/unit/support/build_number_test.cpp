#include "support/build_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace {

struct BuildNumberCase {
  std::string_view version;
  std::uint32_t expected;
};

class BuildNumberTest : public testing::TestWithParam<BuildNumberCase> {};

TEST_P(BuildNumberTest, ComputesFirstSecondThird) {
  EXPECT_EQ(corvan::build_number(GetParam().version), GetParam().expected) << GetParam().version;
}

INSTANTIATE_TEST_SUITE_P(PlainVersions, BuildNumberTest,
                         testing::Values(BuildNumberCase{"1.0.0", 10000}, BuildNumberCase{"2.3.14", 20314},
                                         BuildNumberCase{"0.0.0", 0}, BuildNumberCase{"0.0.99", 99},
                                         BuildNumberCase{"12.34.56", 123456},
                                         BuildNumberCase{"0.99999.0", 9999900},
                                         BuildNumberCase{"0.0.99999", 99999}));

// "-" separates parts just like ".", so pre-release text lands in the ignored fourth part or spoils one
// of the first three.
INSTANTIATE_TEST_SUITE_P(Separators, BuildNumberTest,
                         testing::Values(BuildNumberCase{"1.2.0-beta.4", 10200},
                                         BuildNumberCase{"1.2.3-beta", 10203},
                                         BuildNumberCase{"1-2-3", 10203}, BuildNumberCase{"1.2-3", 10203},
                                         BuildNumberCase{"1.2.3.4", 10203},
                                         BuildNumberCase{"1-beta.2.3", 10002},
                                         BuildNumberCase{"1.2.3-4.5", 10203}));

INSTANTIATE_TEST_SUITE_P(
    MissingOrUnparsableParts, BuildNumberTest,
    testing::Values(BuildNumberCase{"", 0}, BuildNumberCase{"1", 10000}, BuildNumberCase{"1.2", 10200},
                    BuildNumberCase{"1..3", 10003}, BuildNumberCase{".2.3", 203},
                    BuildNumberCase{"1.2.", 10200}, BuildNumberCase{"1.2.-3", 10200},
                    BuildNumberCase{"a.b.c", 0},
                    BuildNumberCase{"v1.2.3", 203},           // the "v" spoils the first part
                    BuildNumberCase{"1.2.3+build.7", 10200},  // "3+build" is not a plain number
                    BuildNumberCase{"+1.2.3", 203},           // no sign accepted
                    BuildNumberCase{"1.+2.3", 10003}, BuildNumberCase{" 1.2.3", 203},
                    BuildNumberCase{"1.2.3 ", 10200}, BuildNumberCase{"1.0x2.3", 10003},
                    BuildNumberCase{"1.2.\xd9\xa3", 10200}));  // an Arabic-Indic digit is not decimal

INSTANTIATE_TEST_SUITE_P(LeadingZeros, BuildNumberTest,
                         testing::Values(BuildNumberCase{"01.02.03", 10203},
                                         BuildNumberCase{"007.0.0", 70000},
                                         BuildNumberCase{"00000000000000000001.0.0", 10000}));

// Values past 32 bits make a part unparsable; values that fit but overflow the sum wrap modulo 2^32.
INSTANTIATE_TEST_SUITE_P(
    Overflow, BuildNumberTest,
    testing::Values(BuildNumberCase{"4294967295.0.0", 4294957296u},  // (2^32 - 1) * 10000 mod 2^32
                    BuildNumberCase{"4294967296.1.1", 101},          // 2^32 does not fit: first part is 0
                    BuildNumberCase{"429497.0.0", 2704},             // 4294970000 - 2^32
                    BuildNumberCase{"0.42949673.0", 4},              // 4294967300 - 2^32
                    BuildNumberCase{"0.0.4294967295", 4294967295u},
                    BuildNumberCase{"0.1.4294967295", 99},  // 100 + (2^32 - 1) wraps
                    BuildNumberCase{"99999999999999999999.2.3", 203}));

}  // namespace
