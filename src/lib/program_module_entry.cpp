// The entry point of the module corvan-program.so (see program_module.h): the start of the process
// that shows the window, from the registration of the facilities to the end of the event loop. The
// module's own copies of the program's pieces stay inside it (linked with --exclude-libs,ALL); only
// this function is exported.
#include <memory>
#include <string>
#include <vector>

#include "lib/instance_claim.h"
#include "lib/program_module.h"
#include "lib/startup.h"
#include "manifest/build_values.h"

extern "C" __attribute__((visibility("default"))) void corvan_program_module_run(
    int argc, char** argv, const corvan::single_instance::DetachedClaim* claim) {
  auto instance = corvan::app::adopt_single_instance(corvan::manifest::build_values::identifier, *claim);
  corvan::app::run_program(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc),
                           std::move(instance));
}
