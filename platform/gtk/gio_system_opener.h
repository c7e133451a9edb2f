// Opens URLs with the desktop's default handler through GIO. Fire and forget.
#pragma once

#include <string_view>

#include "platform/host.h"

namespace corvan::host::gtk {

class GioSystemOpener final : public SystemOpener {
 public:
  // Starts the launch and returns at once; the handler's outcome is dropped. The URL is handed over
  // as a single argument (never through a shell), so its text cannot change what runs.
  void open_url(std::string_view url) override;
};

}  // namespace corvan::host::gtk
