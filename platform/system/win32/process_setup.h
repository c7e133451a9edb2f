// Process-wide settings of the Windows program that must be in place before anything else runs: the
// entry point calls prepare_process() as its first statement, before the single-instance window or any
// other window exists and before any DLL is loaded by name.
#pragma once

namespace corvan::system::win32 {

// 1. Per-monitor (v2) DPI awareness: every size and position the program reads or sets is then in
//    physical pixels, and the webview is sharp above 100 % scale. It must come before the first window;
//    the program's manifest does not declare it.
// 2. DLL search restricted to System32 for every later load by name, the delay-loaded system DLLs
//    among them: a DLL of a system name planted beside the program (a copy run from Downloads) is
//    never loaded. The program's own DLL, the WebView2 loader, is loaded by its full path.
// A failure of either is written to the standard error stream; the program goes on.
void prepare_process();

}  // namespace corvan::system::win32
