// The hand-off's quoting against the system's own splitter: CommandLineToArgvW gives back every start
// argument after "/ARGS" exactly, and LAUNCHAPPARGS (with its doubled quotes made single, as Windows
// Installer reads the property) does the same.
#include <gtest/gtest.h>
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <string>
#include <vector>

#include "hostile_arguments.h"
#include "installer/installer_parameters.h"
#include "platform/system/win32/wide_text.h"

namespace corvan::installer::testing {
namespace {

using Strings = std::vector<std::string>;

// The arguments after the program path, as the relaunched program reads its command line.
Strings system_split(const std::string& tail) {
  const std::wstring line = L"corvan.exe " + system::wide_of(tail);
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(line.c_str(), &count);
  Strings arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(system::utf8_of(words[i]));
  LocalFree(words);
  return arguments;
}

TEST(CommandLineQuotingWindows, NsisArgumentsComeBackThroughCommandLineToArgvW) {
  for (const Strings& arguments : hostile_argument_lists()) {
    Strings quoted;
    for (const std::string& argument : arguments) quoted.push_back(quote_nsis_argument(argument));
    const std::string tail = join_parameters(quoted);
    SCOPED_TRACE(tail);
    EXPECT_EQ(system_split(tail), arguments);
  }
}

TEST(CommandLineQuotingWindows, LaunchAppArgumentsComeBackThroughCommandLineToArgvW) {
  for (const Strings& arguments : hostile_argument_lists()) {
    Strings prepared;
    for (const std::string& argument : arguments) prepared.push_back(launch_app_argument(argument));
    std::string value = join_parameters(prepared);
    SCOPED_TRACE(value);
    std::string single;
    for (std::size_t i = 0; i < value.size(); ++i) {
      single += value[i];
      if (value[i] == '"') ++i;  // the doubled quote Windows Installer reads as one
    }
    EXPECT_EQ(system_split(single), arguments);
  }
}

}  // namespace
}  // namespace corvan::installer::testing
