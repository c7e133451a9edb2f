// Corvan's process entry on Windows, where the program is the one file corvan.exe. The single-instance
// test comes first, as on Linux: a second start hands its working directory and command line to the
// running instance and ends here with status 0, before any window, the manifest or the update client
// exists. Otherwise this process runs the whole program until it ends.
//
// The entry is the wide-character one: the arguments are taken from the process's UTF-16 command line
// (the narrow argv holds only what the ANSI code page can spell). Its first statement sets the
// process-wide DPI awareness and DLL search (platform/system/win32/process_setup.h).
#include <memory>
#include <string>
#include <vector>

#include "lib/instance_claim.h"
#include "lib/startup.h"
#include "manifest/build_values.h"
#include "platform/system/command_line.h"
#include "platform/system/win32/process_setup.h"

int wmain(int /*argc*/, wchar_t** /*argv*/) {
  // Before any window (the single-instance window included) and any DLL loaded by name.
  corvan::system::win32::prepare_process();
  const std::vector<std::string> command_line = corvan::system::program_arguments(0, nullptr);
  const std::string program = command_line.empty() ? std::string() : command_line.front();
  std::vector<std::string> args(command_line.begin() + (command_line.empty() ? 0 : 1), command_line.end());

  auto instance =
      corvan::app::claim_single_instance(corvan::manifest::build_values::identifier, program, args);
  if (instance->role() == corvan::single_instance::StartRole::forwarded) return 0;

  corvan::app::run_program(std::move(args), std::move(instance));
}
