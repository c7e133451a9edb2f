#include "platform/common/new_window_scheme.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvan::host {
namespace {

struct SchemeCase {
  std::string url;
  std::optional<std::string> scheme;
  bool handed_on;
};

class NewWindowScheme : public testing::TestWithParam<SchemeCase> {};

TEST_P(NewWindowScheme, ReadsTheSchemeAndFiltersIt) {
  EXPECT_EQ(url_scheme(GetParam().url), GetParam().scheme);
  EXPECT_EQ(is_new_window_scheme(GetParam().url), GetParam().handed_on);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NewWindowScheme,
    testing::Values(
        SchemeCase{"https://example.com/a?b#c", "https", true},
        SchemeCase{"http://127.0.0.1:8080/", "http", true}, SchemeCase{"HTTPS://EXAMPLE.COM/", "https", true},
        SchemeCase{"mailto:someone@example.com", "mailto", true}, SchemeCase{"tel:+4912345", "tel", true},
        SchemeCase{"file:///etc/passwd", "file", false},
        SchemeCase{"javascript:alert(1)", "javascript", false},
        SchemeCase{"data:text/html,hi", "data", false},
        SchemeCase{"blob:https://example.com/1", "blob", false}, SchemeCase{"about:blank", "about", false},
        SchemeCase{"ftp://example.com/", "ftp", false}, SchemeCase{"corvan://auth/callback", "corvan", false},
        SchemeCase{"web+app:x", "web+app", false}, SchemeCase{"https", std::nullopt, false},
        SchemeCase{"", std::nullopt, false}, SchemeCase{"//example.com/path", std::nullopt, false},
        SchemeCase{"1http://x", std::nullopt, false}, SchemeCase{" https://x", std::nullopt, false},
        SchemeCase{"ht tp://x", std::nullopt, false}, SchemeCase{"https\n://x", std::nullopt, false}));

}  // namespace
}  // namespace corvan::host
