// The single-instance start-up test of this process, made before anything else, with the identifier
// alone as the instance objects' name (POSIX: in this user's runtime directory; Windows: in the
// session's namespace). It needs nothing of the window system, the manifest or the other facilities,
// so the program's entry can make it first and end a second start that has handed over without
// loading any of them.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "single_instance/single_instance.h"

namespace corvan::app {

// The options for the identifier on this system (single_instance::default_options).
Result<single_instance::SingleInstanceOptions> instance_options(std::string_view identifier);

// The claim's role is `forwarded` when the running instance had this start: the process then ends with
// status 0. `program` is the program path, `args` the arguments after it.
std::shared_ptr<single_instance::SingleInstance> claim_single_instance(std::string_view identifier,
                                                                       std::string_view program,
                                                                       std::span<const std::string> args);

// Takes over a claim the process entry made and detached (see program_module.h).
std::shared_ptr<single_instance::SingleInstance> adopt_single_instance(
    std::string_view identifier, const single_instance::DetachedClaim& claim);

}  // namespace corvan::app
