// The one thing the update client needs of HTTP: a GET whose status, headers and body arrive as
// callbacks, so the body can be streamed and a request can be dropped as soon as its status is known.
// Kept behind this interface so the update decisions can be tested without a network.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace corvan::update_client {

struct HttpHeader {
  std::string name;
  std::string value;
};

// Whether `headers` has a header of this name (names compare case-insensitively).
bool has_header(std::span<const HttpHeader> headers, std::string_view name);

struct HttpResponseHead {
  int status = 0;
  std::string reason;  // the reason phrase of the status line as sent; may be empty
  std::vector<HttpHeader> headers;

  // The first header of this name, value without surrounding spaces and tabs.
  std::optional<std::string_view> header(std::string_view name) const;
};

// Return false to end the transfer early; the request then counts as done, not failed.
using HeadHandler = std::function<bool(const HttpResponseHead& head)>;
using BodyHandler = std::function<bool(std::span<const std::uint8_t> chunk)>;

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;

  // Sends a GET with exactly `headers`. `on_head` runs once with the final response's status and
  // headers (after redirects), before any body; `on_body` then runs for each chunk in order. The error
  // describes a transport or body failure (no connection, TLS, a stalled or cut-off body).
  virtual Result<void> get(std::string_view url, std::span<const HttpHeader> headers,
                           const HeadHandler& on_head, const BodyHandler& on_body) = 0;
};

// The HTTP client of this build's system with its default options: WinHTTP on Windows, libcurl
// elsewhere.
std::unique_ptr<HttpTransport> system_http_transport();

// The standard reason phrase of a status code ("Not Found" for 404), or "" for a code without one.
std::string_view standard_reason_phrase(int status);

}  // namespace corvan::update_client
