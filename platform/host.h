// The operations the shell needs of its window, event loop and webview host. The core includes only
// this header; each host (gtk, win32, fake) implements it. No platform header may appear here.
#pragma once

#include <string>
#include <string_view>

namespace corvan::host {

// Where the host serves the shell's built-in pages. A host uses either its own URL scheme (WebKitGTK)
// or a reserved host name (WebView2 serves them from a name under ".localhost"); the other field is
// empty.
struct LocalContentOrigin {
  std::string scheme;  // e.g. a custom scheme; "" when the host uses a reserved host name
  std::string host;    // e.g. a reserved host name; "" when the host uses a custom scheme
};

// Hands a URL to the operating system's default handler (browser, mail, telephony). Fire and forget:
// implementations never block and drop every failure.
class SystemOpener {
 public:
  virtual ~SystemOpener() = default;
  virtual void open_url(std::string_view url) = 0;
};

}  // namespace corvan::host
