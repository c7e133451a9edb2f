// HttpTransport over libcurl: TLS with certificate and host-name verification always on.
#pragma once

#include <chrono>
#include <string>

#include "http_transport.h"

namespace corvan::update_client {

struct CurlTransportOptions {
  // A PEM file of extra certificate authorities, trusted besides the system's certificate store. Empty
  // in release builds; tests and demo builds name their own.
  std::string extra_ca_file;
  // Gives up when no connection (TCP and TLS) is made within this time.
  std::chrono::seconds connect_timeout{30};
  // Gives up when no byte arrives for this long, so a stalled server cannot keep a check running.
  std::chrono::seconds stall_timeout{60};
};

// The options of this build: the CORVAN_UPDATE_EXTRA_CA_FILE setting and the default limits.
CurlTransportOptions default_transport_options();

class CurlTransport final : public HttpTransport {
 public:
  explicit CurlTransport(CurlTransportOptions options = default_transport_options());

  // Plain http is allowed (a package address may use it; the endpoints are checked for https at
  // start-up). Redirects are followed up to 5 times, and only to https, so a redirect never leaves TLS.
  Result<void> get(std::string_view url, std::span<const HttpHeader> headers, const HeadHandler& on_head,
                   const BodyHandler& on_body) override;

 private:
  CurlTransportOptions options_;
};

}  // namespace corvan::update_client
