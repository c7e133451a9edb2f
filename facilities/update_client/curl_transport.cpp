#include "update_client/curl_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace corvan::update_client {
namespace {

// libcurl hands out at most this much per write callback; larger chunks mean fewer callbacks and
// appends for a large package.
constexpr long kReceiveBufferBytes = 256 * 1024;
constexpr long kMaxRedirects = 5;

void initialise_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// "HTTP/1.1 404 Not Found" → status 404, reason "Not Found". False when the line is no status line.
bool parse_status_line(std::string_view line, HttpResponseHead& head) {
  if (!line.starts_with("HTTP/")) return false;
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return false;
  const std::string_view code = line.substr(space + 1, 3);
  int status = 0;
  const auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), status);
  if (error != std::errc() || end != code.data() + code.size()) return false;
  head = HttpResponseHead{};
  head.status = status;
  if (line.size() > space + 5) head.reason = std::string(line.substr(space + 5));
  return true;
}

bool is_safe_header_text(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// State of one transfer, shared with libcurl's callbacks.
struct Transfer {
  const HeadHandler& on_head;
  const BodyHandler& on_body;
  std::uint64_t max_body_bytes;
  HttpResponseHead head;
  bool head_delivered = false;
  bool stopped_by_caller = false;
  std::uint64_t received = 0;
  bool too_large = false;
  std::chrono::steady_clock::time_point deadline;
  bool past_deadline = false;

  // Hands the final response's head over once, before its first body byte (or at the end).
  bool deliver_head() {
    if (head_delivered) return !stopped_by_caller;
    head_delivered = true;
    if (!on_head(head)) stopped_by_caller = true;
    return !stopped_by_caller;
  }
};

std::size_t on_header_line(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  std::string_view line(buffer, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // Every response of a redirect chain (and any interim 1xx) starts with its own status line; only the
  // last one's headers matter.
  if (parse_status_line(line, transfer.head)) return length;
  const std::size_t colon = line.find(':');
  if (colon != std::string_view::npos && colon > 0) {
    transfer.head.headers.push_back(
        HttpHeader{std::string(line.substr(0, colon)), std::string(line.substr(colon + 1))});
  }
  return length;
}

std::size_t on_body_bytes(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (!transfer.deliver_head()) return 0;  // anything but `length` makes libcurl stop the transfer
  transfer.received += length;
  if (transfer.received > transfer.max_body_bytes) {
    transfer.too_large = true;
    return 0;
  }
  if (!transfer.on_body(std::span(reinterpret_cast<const std::uint8_t*>(buffer), length))) {
    transfer.stopped_by_caller = true;
    return 0;
  }
  return length;
}

// libcurl calls this at least once a second and whenever data moves: a transfer still running at its
// deadline is ended here, so the outcome says which limit ended it.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (std::chrono::steady_clock::now() < transfer.deadline) return 0;
  transfer.past_deadline = true;
  return 1;  // anything but 0 makes libcurl stop the transfer
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

CurlTransportOptions default_transport_options() {
  CurlTransportOptions options;
#ifdef CORVAN_UPDATE_EXTRA_CA_FILE
  options.extra_ca_file = CORVAN_UPDATE_EXTRA_CA_FILE;
#endif
  return options;
}

CurlTransport::CurlTransport(CurlTransportOptions options) : options_(std::move(options)) {
  initialise_curl_once();
}

Result<void> CurlTransport::get(std::string_view url, std::span<const HttpHeader> headers,
                                const HeadHandler& on_head, const BodyHandler& on_body) {
  const std::string url_text(url);
  const auto failure = [&](std::string_view detail) {
    return fail("error sending request for url (" + url_text + "): " + std::string(detail));
  };

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return failure("the HTTP client could not be initialised");

  std::unique_ptr<curl_slist, ListDeleter> header_list;
  for (const HttpHeader& header : headers) {
    if (!is_safe_header_text(header.name) || !is_safe_header_text(header.value)) {
      return failure("a request header contains a line break");
    }
    const std::string line = header.name + ": " + header.value;
    curl_slist* appended = curl_slist_append(header_list.get(), line.c_str());
    if (appended == nullptr) return failure("out of memory");
    header_list.release();
    header_list.reset(appended);
  }

  Transfer transfer{on_head, on_body, options_.max_body_bytes,
                    {},      false,   false,
                    0,       false,   std::chrono::steady_clock::now() + options_.overall_timeout,
                    false};
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* handle = easy.get();
  curl_easy_setopt(handle, CURLOPT_URL, url_text.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);  // worker threads must not get SIGALRM
  // Every request goes over TLS: the manifest, the package and each redirect hop. Anything else is
  // refused before a connection is made.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // Certificate and host-name verification are libcurl's defaults; set them anyway so no later default
  // change or build option can turn them off.
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options_.extra_ca_file.empty()) {
    curl_easy_setopt(handle, CURLOPT_CAINFO, options_.extra_ca_file.c_str());
  }
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::chrono::milliseconds(options_.connect_timeout).count()));
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.stall_timeout.count()));
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  // An announced length above the limit ends the transfer before its body; the write callback counts
  // the bytes of a body without one.
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(std::min<std::uint64_t>(options_.max_body_bytes,
                                                                   std::numeric_limits<curl_off_t>::max())));
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header_line);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body_bytes);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);

  const CURLcode code = curl_easy_perform(handle);
  if (transfer.stopped_by_caller) return {};
  if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return failure("the response is larger than the limit of " + std::to_string(options_.max_body_bytes) +
                   " bytes");
  }
  if (transfer.past_deadline) return failure("the download did not end within its time limit");
  if (code != CURLE_OK) return failure(error_text[0] != '\0' ? error_text : curl_easy_strerror(code));
  transfer.deliver_head();  // a response without body bytes still has a status
  return {};
}

std::unique_ptr<HttpTransport> system_http_transport() {
  return std::make_unique<CurlTransport>();
}

}  // namespace corvan::update_client
