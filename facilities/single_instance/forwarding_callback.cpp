#include "single_instance/forwarding_callback.h"

#include "single_instance/focus_main_window.h"

namespace corvan::single_instance {

ForwardingCallback make_forwarding_callback(host::Host& host, DeepLinkStep deep_link_step) {
  return [&host, deep_link_step = std::move(deep_link_step)](std::span<const std::string> args,
                                                             std::string_view /*working_directory*/) {
    if (deep_link_step) deep_link_step(args);
    focus_main_window(host);
  };
}

}  // namespace corvan::single_instance
