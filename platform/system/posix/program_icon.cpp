/*
 * Linux executables carry no icon, so both answers are fixed: nothing inside, nothing loaded.
 */
#include "platform/system/program_icon.h"

namespace corvan::system {

bool executable_carries_icon() {
  return false;
}

std::optional<RgbaImage> program_icon() {
  return std::nullopt;
}

}  // namespace corvan::system
