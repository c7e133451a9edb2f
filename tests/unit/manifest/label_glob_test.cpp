#include "manifest/label_glob.h"

#include <gtest/gtest.h>

namespace corvan::manifest {
namespace {

struct GlobCase {
  const char* pattern;
  const char* label;
  bool matches;
};

class LabelGlobTest : public testing::TestWithParam<GlobCase> {};

TEST_P(LabelGlobTest, Matches) {
  EXPECT_EQ(label_glob_matches(GetParam().pattern, GetParam().label), GetParam().matches)
      << GetParam().pattern << " vs " << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LabelGlobTest,
    testing::Values(GlobCase{"main", "main", true}, GlobCase{"main", "Main", false},
                    GlobCase{"main", "main2", false}, GlobCase{"main", "mai", false},
                    GlobCase{"main", "", false}, GlobCase{"", "", true}, GlobCase{"", "x", false},
                    GlobCase{"*", "", true}, GlobCase{"*", "anything at all", true},
                    GlobCase{"**", "x", true}, GlobCase{"m?in", "main", true},
                    GlobCase{"m?in", "mian", false}, GlobCase{"?", "", false}, GlobCase{"?", "ab", false},
                    GlobCase{"m*n", "main", true}, GlobCase{"m*n", "mn", true},
                    GlobCase{"m*n", "mainx", false}, GlobCase{"*main*", "a-main-b", true},
                    GlobCase{"a*b*c", "abbbc", true}, GlobCase{"a*b*c", "acb", false},
                    GlobCase{"*-settings", "main-settings", true}, GlobCase{"*-settings", "settings", false},
                    GlobCase{"win-?", "win-1", true}, GlobCase{"win-?", "win-12", false}));

}  // namespace
}  // namespace corvan::manifest
