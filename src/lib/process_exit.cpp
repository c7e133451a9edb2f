#include "lib/process_exit.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace corvan::app {

void end_process(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace corvan::app
