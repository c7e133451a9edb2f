// The program is split in two so that a second start stays cheap. The executable `corvan` holds only the
// single-instance start-up test; everything that shows the window (the assembly, the facilities, the
// update client and the GTK host with GTK and WebKit) is the module corvan-program.so beside it, which
// the executable loads only once the test has made this process the one that shows the window. A
// second start that hands its command line over therefore never loads the window system or any of the
// libraries behind the update client.
#pragma once

#include <string_view>

#include "single_instance/single_instance.h"
#include "support/error.h"

namespace corvan::app {

inline constexpr std::string_view program_module_file_name = "corvan-program.so";
inline constexpr const char* program_module_entry_name = "corvan_program_module_run";

// The module's entry: runs the program with the process's arguments and the claim the executable has
// made (never null), whose descriptors it takes over, and ends the process; it does not return. The
// claim crosses as plain data: the two files are linked separately, each with its own C++ runtime.
using ProgramModuleEntry = void (*)(int argc, char** argv, const single_instance::DetachedClaim* claim);

// Loads the module beside the running executable and hands it the process with the claim's lock and
// socket. Returns only when the module cannot be loaded; the error says why.
Error run_program_module(int argc, char** argv, single_instance::SingleInstance& claim);

}  // namespace corvan::app
