// Start-argument lists that the installers' command lines must carry back exactly, without the
// installer reading any of them as its own switch: quotes next to NSIS's switches, backslash runs,
// slashes, empty arguments, tabs and non-ASCII text.
#pragma once

#include <string>
#include <vector>

namespace corvan::installer::testing {

inline const std::vector<std::vector<std::string>>& hostile_argument_lists() {
  static const std::vector<std::vector<std::string>> lists = {
      {R"(x" /S /D=C:\y)"},
      {R"(quote" /D=C:\elsewhere)", "after"},
      {"/S"},
      {"/S", "/D=C:\\x"},
      {"/NCRC"},
      {R"(a" /NCRC)"},
      {R"(a\" /S)"},
      {R"(a\\" /S b)"},
      {R"(" /S)"},
      {R"("/S)"},
      {R"(""/S"")"},
      {R"(a"/S)"},
      {"a /S", "b"},
      {R"(a" "/S" ")"},
      {R"(x"//"/D=y)"},
      // An argument ending in a quote leaves NSIS inside a quoted token, so the next argument's own
      // quoting reaches it the other way round.
      {R"(a b")", "c /S d"},
      {R"(a b")", "c /D=C:\\x"},
      {R"(a\")", "/x y /D=z"},
      {"corvan://auth/callback?code=1/2&state=x", "with space", "trailing\\", "", "spaced trailing\\"},
      {R"(a\/b)", R"(a\\/b)", R"(\"/)", "//", "a/", "/"},
      {"tab\there", "ünïcode", R"(back\"slash)", R"(\\)"},
  };
  return lists;
}

}  // namespace corvan::installer::testing
