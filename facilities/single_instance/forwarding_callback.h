// The program's forwarding callback: what the running instance does with a start handed over to it.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "platform/host.h"
#include "single_instance/single_instance.h"

namespace corvan::single_instance {

// The deep-link facility's argument test (deep_link_from_args), when that facility is present.
using DeepLinkStep = std::function<void(std::span<const std::string> args)>;

// First hands the arguments to the deep-link step (when there is one), then brings the main window
// forward. The working directory is not used. The host must outlive the callback.
ForwardingCallback make_forwarding_callback(host::Host& host, DeepLinkStep deep_link_step);

}  // namespace corvan::single_instance
