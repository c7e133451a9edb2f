// Registers this program as the handler of the schemes given on the command line, as the program does at
// every start, with the identifier given first:
//   register_schemes.exe <identifier> <scheme>...
// Exits 0 when the registration was written, 1 with the reason on the error stream otherwise (the
// program itself drops that reason).
#include <cstdio>
#include <string>
#include <vector>

#include "deep_link/scheme_registration.h"
#include "platform/system/executable_path.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: register_schemes <identifier> <scheme>...\n", stderr);
    return 2;
  }
  const auto executable = corvan::system::executable_path();
  if (!executable) {
    std::fprintf(stderr, "%s\n", executable.error().message.c_str());
    return 1;
  }
  const std::vector<std::string> schemes(argv + 2, argv + argc);
  // The Linux fields (folders, icon) are not used by the registry form.
  const auto registered = corvan::deep_link::register_schemes(
      {.identifier = argv[1], .executable = *executable, .data_home = {}, .config_home = {}, .icon_png = {}},
      schemes);
  if (!registered) {
    std::fprintf(stderr, "%s\n", registered.error().message.c_str());
    return 1;
  }
  return 0;
}
