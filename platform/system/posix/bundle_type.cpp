#include "platform/system/bundle_type.h"

namespace corvan::system {

// Linux builds are not packaged by an installer that records its kind.
std::optional<std::string> recorded_bundle_type() {
  return std::nullopt;
}

}  // namespace corvan::system
