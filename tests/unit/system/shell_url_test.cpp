// The gate every URL passes before the system's handler gets it: what is encoded, what is kept, and
// the length limit.
#include "platform/system/shell_url.h"

#include <gtest/gtest.h>

#include <string>

namespace corvan::system {
namespace {

// One row per URL: name becomes the gtest case name, url is the input, and handed is the exact
// string expected back.
struct HandedCase {
  const char* name;
  std::string url;
  std::string handed;
};

class HandedUrlTest : public ::testing::TestWithParam<HandedCase> {};

// The rows show the rule. Control bytes, space, DEL, bytes above 0x7F and the characters '"', '<',
// '>', '\\', '^', '`' and '|' become %XX with upper-case hex digits. '%' and '&' pass as they are,
// so an existing escape such as %25 is not encoded again.
TEST_P(HandedUrlTest, EncodesWhatWouldBreakTheHandlersCommandLine) {
  EXPECT_EQ(url_for_system_handler(GetParam().url), GetParam().handed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandedUrlTest,
    ::testing::Values(
        HandedCase{"plain_https_unchanged", "https://elsewhere.example/docs?from=app&x=%41#top",
                   "https://elsewhere.example/docs?from=app&x=%41#top"},
        HandedCase{"mail_with_query_unchanged", "mailto:someone@example.com?subject=Hi&cc=a@b.example",
                   "mailto:someone@example.com?subject=Hi&cc=a@b.example"},
        HandedCase{"quoted_attachment_switch", R"(mailto:x" /a "C:\Users\v\secret.docx)",
                   "mailto:x%22%20/a%20%22C:%5CUsers%5Cv%5Csecret.docx"},
        HandedCase{"trailing_backslash_would_escape_the_closing_quote", "mailto:x\\", "mailto:x%5C"},
        HandedCase{"shell_metacharacters", "tel:1<2>3^4`5|6", "tel:1%3C2%3E3%5E4%605%7C6"},
        HandedCase{"controls_tab_and_delete", std::string("tel:1\x01\t\n\r\x1f\x7f", 11),
                   "tel:1%01%09%0A%0D%1F%7F"},
        HandedCase{"nul_byte",
                   std::string("tel:1\0"
                               "2",
                               7),
                   "tel:1%002"},
        HandedCase{"non_ascii_bytes", "mailto:\xC3\xA9t\xC3\xA9@example.com",
                   "mailto:%C3%A9t%C3%A9@example.com"},
        HandedCase{"percent_and_ampersand_kept", "mailto:a@b.example?body=100%25&x",
                   "mailto:a@b.example?body=100%25&x"},
        HandedCase{"empty", "", ""}),
    [](const auto& test_param) { return std::string(test_param.param.name); });

TEST(HandedUrlTest, NoByteThatEndsAnArgumentSurvives) {
  std::string every_byte;
  // Covers all 256 byte values, including NUL, which std::string holds as an ordinary byte.
  for (int byte = 0; byte < 256; ++byte) every_byte += static_cast<char>(byte);
  const auto handed = url_for_system_handler(every_byte);
  // The encoded result, 87 + 3 × 169 = 594 characters, is well within the length limit, so a value
  // is expected.
  ASSERT_TRUE(handed.has_value());
  for (const char character : *handed) {
    const auto byte = static_cast<unsigned char>(character);
    // This range excludes space, DEL, every control byte and every byte above 0x7F.
    EXPECT_TRUE(byte > 0x20 && byte < 0x7F) << "byte " << int{byte};
    EXPECT_EQ(std::string(R"( "<>\^`|)").find(character), std::string::npos) << character;
  }
  // 33 printable ASCII bytes from '!' to '~' minus the 7 encoded ones stay; the other 256 - 87 become %XX.
  EXPECT_EQ(handed->size(), 87u + 3u * (256u - 87u));
}

struct LengthCase {
  const char* name;
  std::string url;
  bool handed;
};

class HandedLengthTest : public ::testing::TestWithParam<LengthCase> {};

// The limit applies to the encoded length. Seven bytes of prefix plus 700 spaces, each becoming
// %20, give 7 + 2100 = 2107 characters, which is refused. The prefix plus 2038 letters plus one
// space gives 7 + 2038 + 3 = 2048, which is accepted.
TEST_P(HandedLengthTest, LongerThan2048CharactersAfterEncodingIsRefused) {
  EXPECT_EQ(url_for_system_handler(GetParam().url).has_value(), GetParam().handed);
}

// "mailto:" is 7 bytes, which is why the row lengths subtract 7 from 2048 and 2049.
const std::string mail_prefix = "mailto:";

INSTANTIATE_TEST_SUITE_P(
    Cases, HandedLengthTest,
    ::testing::Values(
        LengthCase{"exactly_2048", mail_prefix + std::string(2048 - 7, 'a'), true},
        LengthCase{"2049", mail_prefix + std::string(2049 - 7, 'a'), false},
        LengthCase{"grows_past_the_limit_by_encoding", mail_prefix + std::string(700, ' '), false},
        LengthCase{"encoded_exactly_to_the_limit", mail_prefix + std::string(2038, 'a') + " ", true}),
    [](const auto& test_param) { return std::string(test_param.param.name); });

}  // namespace
}  // namespace corvan::system
