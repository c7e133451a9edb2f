// An HttpTransport that answers from a table and records every request, for tests of the update
// decisions without a network.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "update_client/http_transport.h"

namespace corvan::update_client::testing {

struct FakeResponse {
  FakeResponse(int status_code = 200, std::string reason_phrase = {},
               std::vector<HttpHeader> response_headers = {}, std::vector<std::string> body_chunks = {},
               std::optional<std::string> request_error = {},
               std::optional<std::string> error_after_chunks = {})
      : status(status_code),
        reason(std::move(reason_phrase)),
        headers(std::move(response_headers)),
        chunks(std::move(body_chunks)),
        transport_error(std::move(request_error)),
        error_after_body(std::move(error_after_chunks)) {}

  int status;
  std::string reason;
  std::vector<HttpHeader> headers;
  std::vector<std::string> chunks;              // the body, as it arrives
  std::optional<std::string> transport_error;   // fails the request instead of answering
  std::optional<std::string> error_after_body;  // answers, then fails as if the connection broke
};

struct RecordedRequest {
  std::string url;
  std::vector<HttpHeader> headers;

  std::optional<std::string> header(std::string_view name) const {
    for (const auto& h : headers) {
      if (h.name == name) return h.value;
    }
    return std::nullopt;
  }
};

class FakeTransport final : public HttpTransport {
 public:
  std::map<std::string, FakeResponse, std::less<>> responses;
  std::vector<RecordedRequest> requests;
  std::size_t body_chunks_taken = 0;

  Result<void> get(std::string_view url, std::span<const HttpHeader> headers, const HeadHandler& on_head,
                   const BodyHandler& on_body) override {
    requests.push_back({std::string(url), {headers.begin(), headers.end()}});
    const auto found = responses.find(url);
    if (found == responses.end())
      return fail("error sending request for url (" + std::string(url) + "): refused");
    const FakeResponse& response = found->second;
    if (response.transport_error) return fail(*response.transport_error);
    HttpResponseHead head{response.status, response.reason, response.headers};
    if (!on_head(head)) return {};
    for (const std::string& chunk : response.chunks) {
      ++body_chunks_taken;
      if (!on_body(std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()))) return {};
    }
    if (response.error_after_body) return fail(*response.error_after_body);
    return {};
  }
};

}  // namespace corvan::update_client::testing
