// The installers' command lines: argument quoting for /ARGS, preparation for LAUNCHAPPARGS, and the
// NSIS and MSI parameter lists for every install mode.
#include "installer/installer_parameters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvan::installer {
namespace {

using Strings = std::vector<std::string>;

struct TextCase {
  const char* name;
  std::string input;
  std::string expected;
};

std::string case_name(const ::testing::TestParamInfo<TextCase>& test_case) {
  return test_case.param.name;
}

// ---- /ARGS quoting ----------------------------------------------------------------------------------

class QuoteNsisArgument : public ::testing::TestWithParam<TextCase> {};

TEST_P(QuoteNsisArgument, Table) {
  EXPECT_EQ(quote_nsis_argument(GetParam().input), GetParam().expected);
}

const TextCase kQuoteCases[] = {
    {"empty", "", R"("")"},
    {"plain", "plain", "plain"},
    {"space", "a b", R"("a b")"},
    {"tab", "a\tb", "\"a\tb\""},
    {"slash_anywhere", "a/b", R"("a/b")"},
    {"leading_slash", "/flag", R"("/flag")"},
    {"url", "corvan://auth/callback?code=abc&state=def", R"("corvan://auth/callback?code=abc&state=def")"},
    {"quote_unenclosed", R"(a"b)", R"(a\"b)"},
    {"quote_enclosed", R"(say "hi" now)", R"("say \"hi\" now")"},
    {"only_a_quote", R"(")", R"(\")"},
    {"backslash_kept", R"(a\b)", R"(a\b)"},
    {"backslashes_kept_mid", R"(a\\b)", R"(a\\b)"},
    {"backslash_before_quote_doubled", R"(a\"b)", R"(a\\\"b)"},
    {"two_backslashes_before_quote", R"(a\\"b)", R"(a\\\\\"b)"},
    {"trailing_backslash_unenclosed", R"(C:\dir\)", R"(C:\dir\)"},
    {"trailing_backslash_enclosed", R"(C:\my dir\)", R"("C:\my dir\\")"},
    {"trailing_backslashes_enclosed", R"(C:\my dir\\)", R"("C:\my dir\\\\")"},
    {"backslash_quote_at_end_enclosed", R"(a b\")", R"("a b\\\"")"},
    {"backslashes_not_before_quote_enclosed", R"(a\b c)", R"("a\b c")"},
    {"newline_not_enclosing", "a\nb", "a\nb"},
    {"equals_kept", "--mode=fast", "--mode=fast"},
    {"unicode_space_free", "文件", "文件"},
    {"unicode_with_space", "文件 名", "\"文件 名\""},
    {"only_space", " ", R"(" ")"},
};

INSTANTIATE_TEST_SUITE_P(Table, QuoteNsisArgument, ::testing::ValuesIn(kQuoteCases), case_name);

// ---- LAUNCHAPPARGS preparation ----------------------------------------------------------------------

class LaunchAppArgument : public ::testing::TestWithParam<TextCase> {};

TEST_P(LaunchAppArgument, Table) {
  EXPECT_EQ(launch_app_argument(GetParam().input), GetParam().expected);
}

const TextCase kLaunchCases[] = {
    {"empty_becomes_four_quotes", "", R"("""")"},
    {"plain_unchanged", "plain", "plain"},
    {"slash_unchanged", "corvan://auth/callback", "corvan://auth/callback"},
    {"tab_unchanged", "a\tb", "a\tb"},
    {"option_without_space_unchanged", "-x=y", "-x=y"},
    {"space_wrapped", "a b", R"(""a b"")"},
    {"quote_wrapped_and_quadrupled", R"(a"b)", R"(""a""""b"")"},
    {"only_a_quote", R"(")", R"("""""""")"},
    {"option_value_with_space", "-x=a b", R"(-x=""a b"")"},
    {"option_value_with_quote", R"(-x="q")", R"(-x=""""""q"""""")"},
    {"long_option", "--name=a b", R"(--name=""a b"")"},
    {"option_split_at_first_equals", "--name=a=b c", R"(--name=""a=b c"")"},
    {"option_empty_value_with_space_in_name", "-a b=", R"(-a b="""")"},
    {"dash_without_equals", "-flag value", R"(""-flag value"")"},
    {"equals_without_leading_dash", "x=a b", R"(""x=a b"")"},
    {"only_space", " ", R"("" "")"},
};

INSTANTIATE_TEST_SUITE_P(Table, LaunchAppArgument, ::testing::ValuesIn(kLaunchCases), case_name);

// ---- Install modes --------------------------------------------------------------------------------

TEST(InstallModes, ParseExactNames) {
  EXPECT_EQ(parse_install_mode("basicUi"), InstallMode::basic_ui);
  EXPECT_EQ(parse_install_mode("quiet"), InstallMode::quiet);
  EXPECT_EQ(parse_install_mode("passive"), InstallMode::passive);
  for (const char* text : {"", "Passive", "basicui", "BasicUi", "silent", "quiet "}) {
    const auto mode = parse_install_mode(text);
    ASSERT_FALSE(mode.has_value()) << text;
    EXPECT_NE(mode.error().message.find(text), std::string::npos);
  }
}

TEST(InstallModes, ArgumentsByInstaller) {
  EXPECT_EQ(nsis_mode_argument(InstallMode::basic_ui), std::nullopt);
  EXPECT_EQ(nsis_mode_argument(InstallMode::quiet), "/S");
  EXPECT_EQ(nsis_mode_argument(InstallMode::passive), "/P");
  EXPECT_EQ(msi_mode_argument(InstallMode::basic_ui), "/qb+");
  EXPECT_EQ(msi_mode_argument(InstallMode::quiet), "/quiet");
  EXPECT_EQ(msi_mode_argument(InstallMode::passive), "/passive");
}

// ---- NSIS -------------------------------------------------------------------------------------------

struct NsisCase {
  const char* name;
  InstallerCommandOptions options;
  Strings parameters;
  std::string joined;
};

class NsisParameters : public ::testing::TestWithParam<NsisCase> {};

TEST_P(NsisParameters, Table) {
  const Strings parameters = nsis_parameters(GetParam().options);
  EXPECT_EQ(parameters, GetParam().parameters);
  EXPECT_EQ(join_parameters(parameters), GetParam().joined);
}

const NsisCase kNsisCases[] = {
    {"passive_this_build",
     {InstallMode::passive, {}, {}, true},
     {"/P", "/UPDATE", "/R", "/ARGS"},
     "/P /UPDATE /R /ARGS"},
    {"quiet", {InstallMode::quiet, {}, {}, true}, {"/S", "/UPDATE", "/R", "/ARGS"}, "/S /UPDATE /R /ARGS"},
    {"basic_ui_has_no_mode_and_no_restart",
     {InstallMode::basic_ui, {}, {}, true},
     {"/UPDATE", "/ARGS"},
     "/UPDATE /ARGS"},
    {"no_relaunch", {InstallMode::passive, {}, {"ignored"}, false}, {"/P", "/UPDATE"}, "/P /UPDATE"},
    {"basic_ui_no_relaunch", {InstallMode::basic_ui, {}, {}, false}, {"/UPDATE"}, "/UPDATE"},
    {"start_arguments_quoted",
     {InstallMode::passive, {}, {"corvan://auth/callback?code=x", "a b", "plain", ""}, true},
     {"/P", "/UPDATE", "/R", "/ARGS", R"("corvan://auth/callback?code=x")", R"("a b")", "plain", R"("")"},
     R"(/P /UPDATE /R /ARGS "corvan://auth/callback?code=x" "a b" plain "")"},
    {"installer_arguments_last_and_unchanged",
     {InstallMode::quiet, {"/D=C:\\Program Files\\Corvan", "/NCRC"}, {"x y"}, true},
     {"/S", "/UPDATE", "/R", "/ARGS", R"("x y")", "/D=C:\\Program Files\\Corvan", "/NCRC"},
     R"(/S /UPDATE /R /ARGS "x y" /D=C:\Program Files\Corvan /NCRC)"},
    {"installer_arguments_without_relaunch",
     {InstallMode::passive, {"/NCRC"}, {}, false},
     {"/P", "/UPDATE", "/NCRC"},
     "/P /UPDATE /NCRC"},
};

INSTANTIATE_TEST_SUITE_P(Table, NsisParameters, ::testing::ValuesIn(kNsisCases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// ---- MSI --------------------------------------------------------------------------------------------

struct MsiCase {
  const char* name;
  InstallerCommandOptions options;
  Strings parameters;
};

class MsiParameters : public ::testing::TestWithParam<MsiCase> {};

constexpr const char* kMsiPath = R"(C:\Temp\Corvan-1.2.0-updater-a1B2c3\Corvan-1.2.0-installer.msi)";
constexpr const char* kQuotedMsiPath = R"("C:\Temp\Corvan-1.2.0-updater-a1B2c3\Corvan-1.2.0-installer.msi")";

TEST_P(MsiParameters, Table) {
  EXPECT_EQ(msi_parameters(kMsiPath, GetParam().options), GetParam().parameters);
}

const MsiCase kMsiCases[] = {
    {"passive_no_arguments",
     {InstallMode::passive, {}, {}, true},
     {"/i", kQuotedMsiPath, "/passive", "/promptrestart", "AUTOLAUNCHAPP=True", R"(LAUNCHAPPARGS="")"}},
    {"quiet",
     {InstallMode::quiet, {}, {}, true},
     {"/i", kQuotedMsiPath, "/quiet", "/promptrestart", "AUTOLAUNCHAPP=True", R"(LAUNCHAPPARGS="")"}},
    {"basic_ui",
     {InstallMode::basic_ui, {}, {}, true},
     {"/i", kQuotedMsiPath, "/qb+", "/promptrestart", "AUTOLAUNCHAPP=True", R"(LAUNCHAPPARGS="")"}},
    {"no_relaunch",
     {InstallMode::passive, {"REBOOT=ReallySuppress"}, {"x"}, false},
     {"/i", kQuotedMsiPath, "/passive", "/promptrestart", "REBOOT=ReallySuppress"}},
    {"installer_arguments_before_autolaunch",
     {InstallMode::passive, {"REBOOT=ReallySuppress", "/l*v log.txt"}, {}, true},
     {"/i", kQuotedMsiPath, "/passive", "/promptrestart", "REBOOT=ReallySuppress", "/l*v log.txt",
      "AUTOLAUNCHAPP=True", R"(LAUNCHAPPARGS="")"}},
    {"start_arguments_prepared_and_joined",
     {InstallMode::passive, {}, {"a b", "-x=y z", "", "plain"}, true},
     {"/i", kQuotedMsiPath, "/passive", "/promptrestart", "AUTOLAUNCHAPP=True",
      R"(LAUNCHAPPARGS="""a b"" -x=""y z"" """" plain")"}},
    {"one_url_argument",
     {InstallMode::passive, {}, {"corvan://auth/callback?code=x&state=y"}, true},
     {"/i", kQuotedMsiPath, "/passive", "/promptrestart", "AUTOLAUNCHAPP=True",
      R"(LAUNCHAPPARGS="corvan://auth/callback?code=x&state=y")"}},
};

INSTANTIATE_TEST_SUITE_P(Table, MsiParameters, ::testing::ValuesIn(kMsiCases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(MsiProgram, SystemRootOrPlainName) {
  EXPECT_EQ(msiexec_program(std::nullopt), "msiexec.exe");
  EXPECT_EQ(msiexec_program(std::string(R"(C:\Windows)")), R"(C:\Windows\System32\msiexec.exe)");
  EXPECT_EQ(msiexec_program(std::string("")), R"(\System32\msiexec.exe)");
}

TEST(JoinParameters, SingleSpaces) {
  EXPECT_EQ(join_parameters(Strings{}), "");
  EXPECT_EQ(join_parameters(Strings{"a"}), "a");
  EXPECT_EQ(join_parameters(Strings{"a", "", "b"}), "a  b");
  EXPECT_EQ(join_parameters(Strings{"", "x"}), " x");
}

}  // namespace
}  // namespace corvan::installer
