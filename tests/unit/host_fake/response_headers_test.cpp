#include "platform/common/response_headers.h"

#include <gtest/gtest.h>

#include <string>

namespace corvan::host {
namespace {

struct HeadersCase {
  std::string content_type;
  std::string policy;
  std::string headers;
};

class LocalContentHeaders : public testing::TestWithParam<HeadersCase> {};

TEST_P(LocalContentHeaders, NameTheTypeAndThePolicy) {
  EXPECT_EQ(local_content_headers(GetParam().content_type, GetParam().policy), GetParam().headers);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LocalContentHeaders,
    testing::Values(
        HeadersCase{
            "text/html", "default-src 'self'; img-src 'self' data:",
            "Content-Type: text/html\r\nContent-Security-Policy: default-src 'self'; img-src 'self' data:"},
        HeadersCase{"image/png", "", "Content-Type: image/png"},
        HeadersCase{"text/plain", "", "Content-Type: text/plain"},
        // A value that tries to end its header and add another stays one header.
        HeadersCase{"text/html\r\nSet-Cookie: a=b", "default-src 'none'\nX-Other: 1",
                    "Content-Type: text/html  Set-Cookie: a=b\r\nContent-Security-Policy: default-src 'none' "
                    "X-Other: 1"},
        HeadersCase{std::string("text/css\0x", 10), "", "Content-Type: text/css x"}));

TEST(SingleLine, ReplacesLineBreaksAndNulOnly) {
  EXPECT_EQ(single_line("a\r\nb\nc\rd"), "a  b c d");
  EXPECT_EQ(single_line(std::string("x\0y", 3)), "x y");
  EXPECT_EQ(single_line("tab\tand \xC3\xA9 stay"), "tab\tand \xC3\xA9 stay");
  EXPECT_EQ(single_line(""), "");
}

}  // namespace
}  // namespace corvan::host
