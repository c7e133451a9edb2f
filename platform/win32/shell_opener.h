// Hands URLs to Windows' default handler for their scheme (browser, mail, telephony).
#pragma once

#include <string_view>

#include "platform/host.h"

namespace corvan::host::win32 {

class ShellOpener final : public SystemOpener {
 public:
  // One ShellExecuteExW call with no verb, no owner window and SW_SHOWNORMAL; it returns once Windows
  // has accepted the request. The URL is first made safe for the handler's command line
  // (platform/system/shell_url.h); a URL too long for it, text that is not UTF-8 and every failure of
  // the call are dropped.
  void open_url(std::string_view url) override;
};

}  // namespace corvan::host::win32
