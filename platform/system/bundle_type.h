// The installer kind recorded in the running executable when it was packaged ("nsis" or "msi"). The
// packaging step links the record in as a resource; a program built without it has none.
#pragma once

#include <optional>
#include <string>

namespace corvan::system {

// The recorded text, or none when the executable carries no record (any build that was not packaged,
// and every build on Linux).
std::optional<std::string> recorded_bundle_type();

}  // namespace corvan::system
