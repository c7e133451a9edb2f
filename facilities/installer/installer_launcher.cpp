#include "installer/installer_launcher.h"

#include "platform/system/program_start.h"

namespace corvan::installer {

Result<void> SystemLauncher::launch(const InstallerLaunch& launch) {
  return system::start_program(launch.program, launch.parameters);
}

}  // namespace corvan::installer
