// Hands URLs to Windows' default handler for their scheme (browser, mail, telephony).
#pragma once

#include <functional>
#include <string_view>

#include "platform/host.h"

namespace corvan::host::win32 {

class ShellOpener final : public SystemOpener {
 public:
  // Runs a task later from the host's loop.
  using Post = std::function<void(std::function<void()>)>;

  explicit ShellOpener(Post post) : post_(std::move(post)) {}

  // One ShellExecuteExW call with no verb, no owner window and SW_SHOWNORMAL; it returns once Windows
  // has accepted the request. The URL is first made safe for the handler's command line
  // (platform/system/shell_url.h); a URL too long for it, text that is not UTF-8 and every failure of
  // the call are dropped. The call is made from the loop after the caller has returned: the shell may
  // show UI or wait on the way (a prompt, a program starting), and the callers are often the webview
  // runtime's event handlers, which must not run a nested message loop.
  void open_url(std::string_view url) override;

 private:
  Post post_;
};

}  // namespace corvan::host::win32
