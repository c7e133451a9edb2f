// The installers' command lines: argument quoting for /ARGS, preparation for LAUNCHAPPARGS, and the
// NSIS and MSI parameter lists for every install mode.
#include "installer/installer_parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostile_arguments.h"

namespace corvan::installer {
namespace {

using Strings = std::vector<std::string>;
using testing::hostile_argument_lists;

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
    {"slash_anywhere", "a/b", R"("a"/"b")"},
    {"leading_slash", "/flag", R"(""/"flag")"},
    {"only_slash", "/", R"(""/"")"},
    {"trailing_slash", "a/", R"("a"/"")"},
    {"url", "corvan://auth/callback?code=abc&state=def",
     R"("corvan:"//"auth"/"callback?code=abc&state=def")"},
    {"slashes_after_a_quote", R"(a"b/c//d)", R"("a\"b"/"c"//"d")"},
    {"backslash_before_slash_doubled", R"(a\/b)", R"("a\\"/"b")"},
    {"quote_then_nsis_switches", R"(x" /S /D=C:\y)", R"("x\" "/"S "/"D=C:\y")"},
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

// ---- What the two parsers of the NSIS hand-off read --------------------------------------------------

// CommandLineToArgvW's splitting of the text after the program path (as Windows and Wine document and
// implement it): 2n backslashes and a quote give n backslashes and toggle quoting, 2n+1 backslashes and
// a quote give n backslashes and a literal quote, other backslashes stay; consecutive quotes are counted
// together with the one that opened quoting, every third of them a literal quote.
Strings split_like_command_line_to_argv(std::string_view text) {
  Strings arguments;
  std::size_t i = 0;
  while (true) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i == text.size()) return arguments;
    std::string argument;
    int quotes = 0;  // 1 inside quotes
    std::size_t backslashes = 0;
    while (i < text.size() && (quotes != 0 || (text[i] != ' ' && text[i] != '\t'))) {
      const char c = text[i];
      if (c == '\\') {
        argument += c;
        ++backslashes;
        ++i;
        continue;
      }
      if (c == '"') {
        argument.resize(argument.size() - backslashes / 2);
        if (backslashes % 2 == 0) {
          ++quotes;
        } else {
          argument.back() = '"';
        }
        ++i;
        backslashes = 0;
        while (i < text.size() && text[i] == '"') {
          if (++quotes == 3) {
            argument += '"';
            quotes = 0;
          }
          ++i;
        }
        if (quotes == 2) quotes = 0;
        continue;
      }
      argument += c;
      backslashes = 0;
      ++i;
    }
    arguments.push_back(std::move(argument));
  }
}

// What NSIS's own start-up parser finds in the text after the program path: it skips spaces, takes a
// token up to the next quote when it begins with one (else up to the next space), and looks at a token
// that begins with "/" for /S and /NCRC (followed by a space or the end) and " /D=".
struct NsisSwitches {
  bool silent = false;
  bool no_crc = false;
  std::optional<std::string> install_folder;
};

NsisSwitches read_like_nsis(std::string_view text) {
  const std::string line = " " + std::string(text);  // the space after the program path
  NsisSwitches found;
  const auto end_of_arg = [&](std::size_t at) { return at >= line.size() || line[at] == ' '; };
  std::size_t i = 1;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    char seek = ' ';
    if (i < line.size() && line[i] == '"') {
      ++i;
      seek = '"';
    }
    if (i < line.size() && line[i] == '/') {
      ++i;
      if (i < line.size() && line[i] == 'S' && end_of_arg(i + 1)) found.silent = true;
      if (line.compare(i, 4, "NCRC") == 0 && end_of_arg(i + 4)) found.no_crc = true;
      if (line.compare(i - 2, 4, " /D=") == 0) {
        found.install_folder = line.substr(i + 2);
        return found;
      }
    }
    i = std::min(line.find(seek, i), line.size());
    if (i < line.size() && line[i] == '"') ++i;
  }
  return found;
}

TEST(NsisHandOffQuoting, EveryArgumentComesBackAndNoneIsAnNsisSwitch) {
  for (const Strings& arguments : hostile_argument_lists()) {
    InstallerCommandOptions options;
    options.start_arguments = arguments;
    const std::string line = join_parameters(nsis_parameters(options));
    SCOPED_TRACE(line);
    const std::string prefix = "/P /UPDATE /R /ARGS";
    ASSERT_TRUE(line.starts_with(prefix));
    const std::string tail = line.size() > prefix.size() ? line.substr(prefix.size() + 1) : "";
    EXPECT_EQ(split_like_command_line_to_argv(tail), arguments);
    const NsisSwitches nsis = read_like_nsis(line);
    EXPECT_FALSE(nsis.silent);
    EXPECT_FALSE(nsis.no_crc);
    EXPECT_EQ(nsis.install_folder, std::nullopt);
  }
}

// The models above see what the unquoted text gives them: the old quoting let /S and /D= through.
TEST(NsisHandOffQuoting, TheModelsSeeAnEscapedQuoteEndNsisQuoting) {
  const NsisSwitches nsis = read_like_nsis(R"(/P /UPDATE /R /ARGS "x\" /S /D=C:\y")");
  EXPECT_TRUE(nsis.silent);
  EXPECT_EQ(nsis.install_folder, R"(C:\y")");
  EXPECT_EQ(split_like_command_line_to_argv(R"("x\" /S /D=C:\y")"), Strings{R"(x" /S /D=C:\y)"});
  EXPECT_EQ(split_like_command_line_to_argv(R"(a"""b c)"), (Strings{R"(a"b)", "c"}));
  EXPECT_EQ(split_like_command_line_to_argv(R"("a""b" c)"), Strings{R"(a"b c)"});
}

// LAUNCHAPPARGS, once Windows Installer has turned each doubled quote back into one, is the text the
// relaunched program splits.
TEST(MsiHandOffQuoting, EveryArgumentComesBack) {
  for (const Strings& arguments : hostile_argument_lists()) {
    Strings prepared;
    for (const std::string& argument : arguments) prepared.push_back(launch_app_argument(argument));
    const std::string value = join_parameters(prepared);
    SCOPED_TRACE(value);
    std::string undoubled;
    for (std::size_t i = 0; i < value.size(); ++i) {
      undoubled += value[i];
      if (value[i] == '"') {
        ASSERT_TRUE(i + 1 < value.size() && value[i + 1] == '"') << "every quote is doubled";
        ++i;
      }
    }
    EXPECT_EQ(split_like_command_line_to_argv(undoubled), arguments);
  }
}

// ---- LAUNCHAPPARGS preparation ----------------------------------------------------------------------

class LaunchAppArgument : public ::testing::TestWithParam<TextCase> {};

TEST_P(LaunchAppArgument, Table) {
  EXPECT_EQ(launch_app_argument(GetParam().input), GetParam().expected);
}

const TextCase kLaunchCases[] = {
    {"empty_becomes_four_quotes", "", R"("""")"},
    {"plain_unchanged", "plain", "plain"},
    {"slash_unchanged", "corvan://auth/callback", "corvan://auth/callback"},
    {"tab_wrapped", "a\tb", "\"\"a\tb\"\""},
    {"option_without_space_unchanged", "-x=y", "-x=y"},
    {"space_wrapped", "a b", R"(""a b"")"},
    {"quote_escaped_and_doubled", R"(a"b)", R"(""a\""b"")"},
    {"only_a_quote", R"(")", R"(""\"""")"},
    {"trailing_backslash_kept", R"(a b\)", R"(""a b\\"")"},
    {"backslash_before_quote_doubled", R"(a\"b c)", R"(""a\\\""b c"")"},
    {"option_value_with_space", "-x=a b", R"(-x=""a b"")"},
    {"option_value_with_quote", R"(-x="q")", R"(-x=""\""q\"""")"},
    {"long_option", "--name=a b", R"(--name=""a b"")"},
    {"option_split_at_first_equals", "--name=a=b c", R"(--name=""a=b c"")"},
    {"option_with_space_in_name_wrapped_whole", "-a b=", R"(""-a b="")"},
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
     {"/P", "/UPDATE", "/R", "/ARGS", R"("corvan:"//"auth"/"callback?code=x")", R"("a b")", "plain", R"("")"},
     R"(/P /UPDATE /R /ARGS "corvan:"//"auth"/"callback?code=x" "a b" plain "")"},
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
