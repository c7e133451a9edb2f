// Corvan's process entry. Everything happens in run_corvan; see lib/startup.h.
#include <iostream>
#include <string>
#include <vector>

#include "lib/process_exit.h"
#include "lib/startup.h"

int main(int argc, char** argv) {
  static corvan::app::RunningApplication running;
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  corvan::app::end_process(
      corvan::app::run_corvan(std::move(args), corvan::app::program_startup_services(), std::cerr, running));
}
