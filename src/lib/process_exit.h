// Ending the process once the program is done.
#pragma once

namespace corvan::app {

// Flushes the standard streams and ends the process with the status at once: no destructors and no
// exit handlers run, so nothing waits for background work (an update check or download) that is still
// under way. Everything that must outlast the process has been written by then (the facilities' exit
// handling runs inside the event loop's exit).
[[noreturn]] void end_process(int status);

}  // namespace corvan::app
