// HttpTransport over libcurl: TLS with certificate and host-name verification always on.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "update_client/http_transport.h"

namespace corvan::update_client {

struct CurlTransportOptions {
  // A PEM file of extra certificate authorities, trusted besides the system's certificate store. Empty
  // in release builds; tests and demo builds name their own.
  std::string extra_ca_file;
  // Gives up when no connection (TCP and TLS) is made within this time.
  std::chrono::seconds connect_timeout{30};
  // Gives up when no byte arrives for this long, so a stalled server cannot keep a check running.
  std::chrono::seconds stall_timeout{60};
  // Gives up when the whole request (connection, redirects and body) has not ended within this time,
  // so a server that sends a byte now and then cannot keep a check running either.
  std::chrono::milliseconds overall_timeout{std::chrono::minutes(30)};
  // A body larger than this (announced or received) is refused: no installer comes near it, and the
  // package is held in memory.
  std::uint64_t max_body_bytes = std::uint64_t{512} * 1024 * 1024;
};

// The options of this build: the CORVAN_UPDATE_EXTRA_CA_FILE setting and the default limits.
CurlTransportOptions default_transport_options();

class CurlTransport final : public HttpTransport {
 public:
  explicit CurlTransport(CurlTransportOptions options = default_transport_options());

  // Every request goes over TLS: a plain http address (a package URL may name one) is refused before a
  // connection is made. Redirects are followed up to 5 times, and only to https, so a redirect never
  // leaves TLS.
  Result<void> get(std::string_view url, std::span<const HttpHeader> headers, const HeadHandler& on_head,
                   const BodyHandler& on_body) override;

 private:
  CurlTransportOptions options_;
};

}  // namespace corvan::update_client
