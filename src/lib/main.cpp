// Corvan's process entry. The single-instance test comes first: a second start hands its command line
// to the running instance and ends here with status 0, having loaded neither the window system nor
// anything else of the program. Otherwise the rest of the program comes from its module (see
// lib/program_module.h), which runs it until the end of the process.
//
// This executable does as little as it can before the hand-over: it is linked without the shared C++
// runtime and uses no iostreams, so a second start costs little more than a process spawn.
#include <cstdio>
#include <string>
#include <vector>

#include "lib/instance_claim.h"
#include "lib/program_module.h"
#include "manifest/build_values.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto claim = corvan::app::claim_single_instance(corvan::manifest::build_values::identifier,
                                                  argc > 0 ? argv[0] : "", args);
  if (claim->role() == corvan::single_instance::StartRole::forwarded) return 0;
  const corvan::Error failed = corvan::app::run_program_module(argc, argv, *claim);
  std::fprintf(stderr, "error while running Corvan: %s\n", failed.message.c_str());
  return 1;
}
