// The entry point of the module corvan-program.so (see program_module.h): the start of the process
// that shows the window, from the registration of the facilities to the end of the event loop. The
// module's own copies of the program's pieces stay inside it (linked with --exclude-libs,ALL); only
// this function is exported.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "lib/instance_claim.h"
#include "lib/process_exit.h"
#include "lib/program_module.h"
#include "lib/startup.h"
#include "manifest/build_values.h"

extern "C" __attribute__((visibility("default"))) void corvan_program_module_run(
    int argc, char** argv, const corvan::single_instance::DetachedClaim* claim) {
  static corvan::app::RunningApplication running;
  auto instance = corvan::app::adopt_single_instance(corvan::manifest::build_values::identifier, *claim);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto services = corvan::app::program_startup_services();
  services.register_facilities = [instance](corvan::app::FacilityRegistry& registry) {
    return corvan::app::register_program_facilities(registry, instance);
  };
  corvan::app::end_process(corvan::app::run_corvan(std::move(args), services, std::cerr, running));
}
