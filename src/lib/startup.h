// The program's start, run and end, with every outside dependency passed in so that each decision can
// be exercised on its own: the manifest builder, the host factory and the web origin.
//
//   1. register the facilities in their fixed order;
//   2. build the manifest on a thread with an 8 MiB stack while this thread waits;
//   3. create the host (the event loop) and build the application on it: state objects, the
//      host_message command, the access check, then the facilities' initialisation in order;
//   4. run the event loop, whose setup hook creates the main window; return when the loop has ended.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "lib/application.h"
#include "lib/facility.h"
#include "lib/large_stack_thread.h"
#include "manifest/manifest.h"
#include "platform/host.h"
#include "single_instance/single_instance.h"
#include "support/error.h"

namespace corvan::app {

// Exit statuses: 0 after the loop ended or a hand-over to a running instance; 101 when the manifest
// cannot be built; 1 after every other fatal failure.
inline constexpr int exit_success = 0;
inline constexpr int exit_fatal = 1;
inline constexpr int exit_manifest_failed = 101;

// The first words of the fatal messages (each followed by ": " and the error).
inline constexpr std::string_view running_failed_message = "error while running Corvan";
inline constexpr std::string_view manifest_failed_message =
    "failed to build the generated application context";
inline constexpr std::string_view setup_failed_message = "error while running Corvan: the setup hook failed";

struct StartupServices {
  std::function<Result<manifest::ApplicationManifest>()> build_manifest;
  std::function<Result<std::unique_ptr<host::Host>>()> create_host;
  WebOriginSource web_origin;
  UpdaterServicesFactory updater_services;
  std::size_t manifest_stack_size = manifest_thread_stack_size;
  // Registers the facilities; register_facilities below in the program.
  std::function<Result<void>(FacilityRegistry&)> register_facilities;
};

// The facilities of this program in their fixed order. Those whose work is not part of the program yet
// have their registration point marked here.
Result<void> register_facilities(FacilityRegistry& registry);
// The same, with the single-instance start-up test already made by the process entry (null: the
// facility makes it when it is initialised).
Result<void> register_program_facilities(FacilityRegistry& registry,
                                         std::shared_ptr<single_instance::SingleInstance> instance);

// The services of the program itself: the compiled-in manifest and web origin, the host of this build.
StartupServices program_startup_services();

// What the program is made of once it runs. The process keeps it until it ends and never destroys it:
// when the loop has ended, background work may still hold the application, and the process ends
// without waiting for that work (see end_process).
struct RunningApplication {
  std::unique_ptr<host::Host> host;
  std::unique_ptr<Application> app;
};

// Runs the whole program and returns its exit status. Fatal messages go to `errors`, one line each.
// What it builds is left in `running`, which must outlive the call.
int run_corvan(std::vector<std::string> args, const StartupServices& services, std::ostream& errors,
               RunningApplication& running);

// The program after the process entry's single-instance claim (`args` without the program path): the
// program's services with the claim handed to its facility, run to the end, then the process ends with
// the exit status. The entries of both systems end this way.
[[noreturn]] void run_program(std::vector<std::string> args,
                              std::shared_ptr<single_instance::SingleInstance> instance);

}  // namespace corvan::app
