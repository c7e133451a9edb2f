// The program's own start: its arguments and working directory as UTF-8 text, as a second start hands
// them to the running instance.
#pragma once

#include <string>
#include <vector>

namespace corvan::system {

// The program's arguments, program path first. POSIX: argv as it is. Windows: the process's UTF-16
// command line (GetCommandLineW) split the way the C runtime splits it (CommandLineToArgvW) and turned
// into UTF-8, unpaired surrogates becoming U+FFFD; argc and argv (in the ANSI code page, which cannot
// hold every name) are not used.
std::vector<std::string> program_arguments(int argc, char** argv);

// The working directory as text; "" when it cannot be determined or is not valid Unicode.
std::string current_directory_text();

}  // namespace corvan::system
