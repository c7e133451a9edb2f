#include "manifest_gen/html_inline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvan::manifest_gen {
namespace {

using manifest::HashSourceKind;

InlineText script(std::string text) {
  return {HashSourceKind::script, std::move(text)};
}
InlineText style(std::string text) {
  return {HashSourceKind::style, std::move(text)};
}

struct InlineCase {
  const char* name;
  std::string html;
  std::vector<InlineText> expected;
};

class InlineTextTest : public testing::TestWithParam<InlineCase> {};

TEST_P(InlineTextTest, FindsTheInlineScriptsAndStylesABrowserWouldSee) {
  EXPECT_EQ(inline_scripts_and_styles(GetParam().html), GetParam().expected);
}

const InlineCase kCases[] = {
    {"page_without_inline_code",
     "<!doctype html><html><head><link rel=stylesheet href=a.css><script src=a.js defer></script></head>"
     "<body><p>x</p></body></html>",
     {}},
    {"inline_script", "<script>let a = 1;</script>", {script("let a = 1;")}},
    {"inline_style", "<style>p { color: red }</style>", {style("p { color: red }")}},
    {"empty_script_counts", "<script></script>", {script("")}},
    {"document_order",
     "<style>a</style><script>b</script><style>c</style>",
     {style("a"), script("b"), style("c")}},
    {"script_with_src_is_not_inline",
     "<script src=\"a.js\">ignored</script><script>kept</script>",
     {script("kept")}},
    {"src_attribute_in_any_case", "<script SRC=a.js></script>", {}},
    {"attribute_merely_ending_in_src", "<script data-src=\"x\">d</script>", {script("d")}},
    {"upper_case_tags", "<SCRIPT type=module>m</SCRIPT >", {script("m")}},
    {"greater_than_inside_quoted_attribute", "<script title='a>b'>e</script>", {script("e")}},
    {"end_tag_needs_a_delimiter",
     "<script>x = '</scripts>'; y = '</script'</script>",
     {script("x = '</scripts>'; y = '</script'")}},
    {"less_than_inside_script", "<script>if (a</b) {}</script>", {script("if (a</b) {}")}},
    {"style_end_tag_with_space", "<style>a{}</style >after", {style("a{}")}},
    {"comment_hides_elements", "<!-- <script>c</script> --><style>s</style>", {style("s")}},
    {"abrupt_empty_comment", "<!--><script>x</script>", {script("x")}},
    {"title_text_is_not_markup", "<title><script>x</script></title>", {}},
    {"textarea_text_is_not_markup", "<textarea><style>x</style></textarea><style>y</style>", {style("y")}},
    {"noscript_text_is_not_markup_with_scripting", "<noscript><style>x</style></noscript>", {}},
    {"self_closing_flag_is_ignored", "<script/>x</script>", {script("x")}},
    {"escaped_script_hides_nested_end_tag",
     "<script><!--<script></script>--></script><style>s</style>",
     {script("<!--<script></script>-->"), style("s")}},
    {"escaped_script_without_nested_start_tag_ends_at_end_tag", "<script><!--a</script>b", {script("<!--a")}},
    {"unterminated_script_runs_to_the_end", "<script>abc", {script("abc")}},
    {"crlf_and_cr_become_lf", "<script>a\r\nb\rc</script>", {script("a\nb\nc")}},
    {"nul_becomes_replacement_character",
     std::string("<script>a\0b</script>", 20),
     {script("a\xEF\xBF\xBD"
             "b")}},
    {"plaintext_ends_markup", "<plaintext><script>x</script>", {}},
    {"lone_less_than_is_text", "a < b <3 <script>s</script>", {script("s")}},
    {"end_tag_with_quoted_greater_than", "<p></p title='>'><script>s</script>", {script("s")}},
};

INSTANTIATE_TEST_SUITE_P(Html, InlineTextTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<InlineCase>& param_info) {
                           return param_info.param.name;
                         });

}  // namespace
}  // namespace corvan::manifest_gen
