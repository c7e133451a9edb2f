// HttpTransport over WinHTTP, the Windows HTTP client: the system's TLS and certificate store, with
// certificate and host-name verification always on.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "update_client/http_transport.h"

namespace corvan::update_client {

struct WinHttpTransportOptions {
  // A PEM file of extra certificate authorities, trusted besides the system's certificate store. Empty
  // in release builds; tests and demo builds name their own.
  std::string extra_ca_file;
  // Gives up when no connection (name lookup, TCP and TLS) is made within this time.
  std::chrono::seconds connect_timeout{30};
  // Gives up when no byte arrives (or can be sent) for this long, so a stalled server cannot keep a
  // check running.
  std::chrono::seconds stall_timeout{60};
  // Gives up when the whole request (connection, redirects and body) has not ended within this time,
  // so a server that sends a byte now and then cannot keep a check running either.
  std::chrono::milliseconds overall_timeout{std::chrono::minutes(30)};
  // A body larger than this (announced or received) is refused: no installer comes near it, and the
  // package is held in memory.
  std::uint64_t max_body_bytes = std::uint64_t{512} * 1024 * 1024;
};

// The options of this build: the CORVAN_UPDATE_EXTRA_CA_FILE setting and the default limits.
WinHttpTransportOptions default_winhttp_transport_options();

class WinHttpTransport final : public HttpTransport {
 public:
  explicit WinHttpTransport(WinHttpTransportOptions options = default_winhttp_transport_options());
  ~WinHttpTransport() override;
  WinHttpTransport(const WinHttpTransport&) = delete;
  WinHttpTransport& operator=(const WinHttpTransport&) = delete;

  // Every request goes over TLS 1.2 or later with the certificate's revocation checked: a plain http
  // address (a package URL may name one) is refused before a connection is made. Redirects are followed
  // up to 5 times, and only to https, so a redirect never leaves TLS.
  Result<void> get(std::string_view url, std::span<const HttpHeader> headers, const HeadHandler& on_head,
                   const BodyHandler& on_body) override;

 private:
  struct Trust;
  WinHttpTransportOptions options_;
  std::unique_ptr<Trust> trust_;  // the extra authorities, when a file is configured
};

}  // namespace corvan::update_client
