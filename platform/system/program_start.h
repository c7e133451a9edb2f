// Starting another program that outlives this process: no waiting for it, no command interpreter.
#pragma once

#include <span>
#include <string>

#include "support/error.h"

namespace corvan::system {

// Starts the program with the parameters and returns at once; the system's message when it cannot be
// started.
// POSIX: posix_spawn of [program, parameters...] with this process's environment, in a session of its
// own so that the program outlives this process and its terminal. The path is used as given (never
// searched for in PATH): it must be an executable file.
// Windows: the shell's "open" of the program (ShellExecuteW, no owner window, no working folder, shown
// normally) with the parameters joined by single spaces; each parameter comes quoted as the program
// expects it. The shell asks for elevation when the program's manifest needs it.
Result<void> start_program(const std::string& program, std::span<const std::string> parameters);

}  // namespace corvan::system
