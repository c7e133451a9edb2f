#include "update_client/winhttp_transport.h"

// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>
// clang-format on

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "platform/system/win32/system_message.h"
#include "platform/system/win32/wide_text.h"
#include "url/url.h"

namespace corvan::update_client {
namespace {

constexpr int kMaxRedirects = 5;
// Larger reads mean fewer calls and appends for a large package.
constexpr DWORD kReceiveBufferBytes = 256 * 1024;
// WSAETIMEDOUT: Wine's WinHTTP passes the socket's own time-out through instead of ERROR_WINHTTP_TIMEOUT.
constexpr DWORD kSocketTimedOut = 10060;

struct InternetHandleCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetHandleCloser>;

// WinHTTP's error codes as short texts; the system's own message table for the rest.
std::string describe_error(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case kSocketTimedOut:
      return "the operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "the server name could not be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "could not connect to the server";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "the connection was reset or ended";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "TLS failure: the server's certificate could not be verified";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return "TLS failure: the secure channel could not be set up";
    case ERROR_WINHTTP_SECURE_INVALID_CA:
      return "TLS failure: the server's certificate is not trusted";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
      return "TLS failure: the server's certificate does not name this host";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      return "TLS failure: the server's certificate has expired or is not yet valid";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "the server's response could not be parsed";
    default:
      break;
  }
  return system::win32::system_message(code, GetModuleHandleW(L"winhttp.dll"));
}

bool is_safe_header_text(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<std::wstring> query_text(HINTERNET request, DWORD what) {
  DWORD bytes = 0;
  WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &bytes, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
  std::wstring text(bytes / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &bytes,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  text.resize(bytes / sizeof(wchar_t));
  return text;
}

// The final response's status, reason phrase and headers, from WinHTTP's raw header block (the status
// line, then one header per line).
std::optional<HttpResponseHead> read_head(HINTERNET request) {
  HttpResponseHead head;
  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  head.status = static_cast<int>(status);
  if (const auto reason = query_text(request, WINHTTP_QUERY_STATUS_TEXT))
    head.reason = system::utf8_of(*reason);
  const auto raw = query_text(request, WINHTTP_QUERY_RAW_HEADERS_CRLF);
  if (!raw) return head;
  const std::string block = system::utf8_of(*raw);
  std::string_view rest(block);
  bool status_line = true;
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
    if (std::exchange(status_line, false)) continue;
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && colon > 0) {
      head.headers.push_back(
          HttpHeader{std::string(line.substr(0, colon)), std::string(line.substr(colon + 1))});
    }
  }
  return head;
}

std::optional<std::uint64_t> announced_length(const HttpResponseHead& head) {
  const auto text = head.header("Content-Length");
  if (!text) return std::nullopt;
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), length);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return length;
}

// Refuses anything older than TLS 1.2 on the session's connections. Windows before 10 version 1903
// does not know the TLS 1.3 flag and refuses the pair; TLS 1.2 alone is then the second try.
bool require_modern_tls(HINTERNET session) {
  for (DWORD protocols :
       {static_cast<DWORD>(WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3),
        static_cast<DWORD>(WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2)}) {
    if (WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof(protocols)))
      return true;
  }
  return false;
}

// The certificates of a PEM file (one or more "CERTIFICATE" blocks) as DER.
Result<std::vector<std::vector<BYTE>>> read_pem_certificates(const std::string& path) {
  std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
  if (!in) return fail("cannot read the extra certificate file " + path);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  std::vector<std::vector<BYTE>> certificates;
  for (std::size_t begin = text.find(kBegin); begin != std::string::npos; begin = text.find(kBegin, begin)) {
    const std::size_t end = text.find(kEnd, begin);
    if (end == std::string::npos) break;
    const std::string block = text.substr(begin, end + kEnd.size() - begin);
    DWORD size = 0;
    if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER,
                              nullptr, &size, nullptr, nullptr)) {
      return fail("the extra certificate file " + path + " holds an unreadable certificate");
    }
    std::vector<BYTE> der(size);
    CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER,
                         der.data(), &size, nullptr, nullptr);
    der.resize(size);
    certificates.push_back(std::move(der));
    begin = end + kEnd.size();
  }
  if (certificates.empty()) return fail("the extra certificate file " + path + " holds no certificate");
  return certificates;
}

}  // namespace

// The extra authorities: an in-memory store of them, and a chain engine whose only trusted roots they are.
struct WinHttpTransport::Trust {
  HCERTSTORE roots = nullptr;
  HCERTCHAINENGINE engine = nullptr;
  std::string error;  // why the file could not be used; every secure request then fails with it

  ~Trust() {
    if (engine != nullptr) CertFreeCertificateChainEngine(engine);
    if (roots != nullptr) CertCloseStore(roots, 0);
  }

  // Whether the server's certificate chains to one of the extra roots and is valid for `host_name` as a
  // TLS server certificate (dates, key usage and name, as the system checks them).
  bool verifies(PCCERT_CONTEXT server, const std::wstring& host_name) const {
    if (engine == nullptr) return false;
    std::array<LPSTR, 1> usages{const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
    CERT_CHAIN_PARA chain_para{};
    chain_para.cbSize = sizeof(chain_para);
    chain_para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    chain_para.RequestedUsage.Usage.cUsageIdentifier = static_cast<DWORD>(usages.size());
    chain_para.RequestedUsage.Usage.rgpszUsageIdentifier = usages.data();
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    if (!CertGetCertificateChain(engine, server, nullptr, server->hCertStore, &chain_para, 0, nullptr,
                                 &chain)) {
      return false;
    }
    std::wstring name = host_name;
    HTTPSPolicyCallbackData ssl{};
    ssl.cbStruct = sizeof(ssl);
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.pwszServerName = name.data();
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof(policy);
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof(status);
    const bool trusted = chain->TrustStatus.dwErrorStatus == CERT_TRUST_NO_ERROR &&
                         CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) &&
                         status.dwError == 0;
    CertFreeCertificateChain(chain);
    return trusted;
  }
};

WinHttpTransportOptions default_winhttp_transport_options() {
  WinHttpTransportOptions options;
#ifdef CORVAN_UPDATE_EXTRA_CA_FILE
  options.extra_ca_file = CORVAN_UPDATE_EXTRA_CA_FILE;
#endif
  return options;
}

WinHttpTransport::WinHttpTransport(WinHttpTransportOptions options) : options_(std::move(options)) {
  if (options_.extra_ca_file.empty()) return;
  trust_ = std::make_unique<Trust>();
  auto certificates = read_pem_certificates(options_.extra_ca_file);
  if (!certificates) {
    trust_->error = certificates.error().message;
    return;
  }
  trust_->roots = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
  for (const auto& der : *certificates) {
    if (trust_->roots == nullptr ||
        !CertAddEncodedCertificateToStore(trust_->roots, X509_ASN_ENCODING, der.data(),
                                          static_cast<DWORD>(der.size()), CERT_STORE_ADD_ALWAYS, nullptr)) {
      trust_->error =
          "the extra certificate file " + options_.extra_ca_file + " holds an unusable certificate";
      return;
    }
  }
  CERT_CHAIN_ENGINE_CONFIG config{};
  config.hExclusiveRoot = trust_->roots;
  // The record grew with Windows 8 (dwExclusiveFlags); systems that know only the Windows 7 form, which
  // already has hExclusiveRoot, refuse the larger size, so that form is the second try.
  for (const DWORD size : {static_cast<DWORD>(sizeof(config)),
                           static_cast<DWORD>(offsetof(CERT_CHAIN_ENGINE_CONFIG, dwExclusiveFlags))}) {
    config.cbSize = size;
    if (CertCreateCertificateChainEngine(&config, &trust_->engine)) return;
  }
  trust_->error = "cannot set up the extra certificate authorities: " + describe_error(GetLastError());
}

WinHttpTransport::~WinHttpTransport() = default;

Result<void> WinHttpTransport::get(std::string_view url, std::span<const HttpHeader> headers,
                                   const HeadHandler& on_head, const BodyHandler& on_body) {
  const std::string url_text(url);
  const auto failure = [&](std::string_view detail) {
    return fail("error sending request for url (" + url_text + "): " + std::string(detail));
  };

  std::wstring header_block;
  for (const HttpHeader& header : headers) {
    if (!is_safe_header_text(header.name) || !is_safe_header_text(header.value)) {
      return failure("a request header contains a line break");
    }
    header_block += system::wide_of(header.name + ": " + header.value + "\r\n");
  }

  auto current = url::parse(url_text);
  if (!current) return failure("invalid URL: " + current.error().message);

  // The system's proxy settings where Windows offers them (8.1 and later), the WinHTTP default otherwise.
  InternetHandle session(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                     WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) {
    session.reset(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0));
  }
  if (!session) return failure("the HTTP client could not be initialised: " + describe_error(GetLastError()));
  if (!require_modern_tls(session.get())) {
    return failure("TLS 1.2 cannot be required: " + describe_error(GetLastError()));
  }
  const auto deadline = std::chrono::steady_clock::now() + options_.overall_timeout;
  const int connect_ms = static_cast<int>(std::chrono::milliseconds(options_.connect_timeout).count());
  const int stall_ms = static_cast<int>(std::chrono::milliseconds(options_.stall_timeout).count());
  WinHttpSetTimeouts(session.get(), connect_ms, connect_ms, stall_ms, stall_ms);

  for (int redirects = 0;; ++redirects) {
    if (current->scheme() != "https") {
      return failure("only https is allowed, not " + std::string(current->scheme()));
    }
    std::string host(current->hostname());
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::wstring host_name = system::wide_of(host);
    const INTERNET_PORT port = current->port().value_or(INTERNET_DEFAULT_HTTPS_PORT);
    const std::wstring target =
        system::wide_of(std::string(current->pathname()) + std::string(current->search()));

    InternetHandle connection(WinHttpConnect(session.get(), host_name.c_str(), port, 0));
    if (!connection) return failure(describe_error(GetLastError()));

    // Opens and sends the request; with `accept_unknown_root`, a chain to a root outside the system
    // store gets through the handshake, and is then checked against the extra roots before any byte of
    // the response is read.
    const auto send = [&](bool accept_unknown_root) -> std::pair<InternetHandle, DWORD> {
      InternetHandle request(WinHttpOpenRequest(connection.get(), L"GET", target.c_str(), nullptr,
                                                WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                WINHTTP_FLAG_SECURE));
      if (!request) return {nullptr, GetLastError()};
      // Redirects are followed here, one hop at a time, so that each target is checked first.
      DWORD disabled = WINHTTP_DISABLE_REDIRECTS;
      WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof(disabled));
      // A revoked server certificate is refused (WinHTTP leaves revocation unchecked by default).
      DWORD revocation = WINHTTP_ENABLE_SSL_REVOCATION;
      if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_ENABLE_FEATURE, &revocation, sizeof(revocation))) {
        return {nullptr, GetLastError()};
      }
      if (accept_unknown_root) {
        DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
        if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof(flags))) {
          return {nullptr, GetLastError()};
        }
      }
      if (!header_block.empty() &&
          !WinHttpAddRequestHeaders(request.get(), header_block.c_str(), static_cast<DWORD>(-1L),
                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
        return {nullptr, GetLastError()};
      }
      if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                              0)) {
        return {nullptr, GetLastError()};
      }
      return {std::move(request), ERROR_SUCCESS};
    };

    auto [request, error] = send(false);
    // Windows reports an unknown authority as a secure failure, Wine as a secure channel error; either way
    // the second attempt only lets an unknown root through to the check against the extra roots.
    const bool untrusted_chain = error == ERROR_WINHTTP_SECURE_FAILURE ||
                                 error == ERROR_WINHTTP_SECURE_INVALID_CA ||
                                 error == ERROR_WINHTTP_SECURE_CHANNEL_ERROR;
    if (!request && untrusted_chain && trust_) {
      if (!trust_->error.empty()) return failure(trust_->error);
      std::tie(request, error) = send(true);
      if (request) {
        PCCERT_CONTEXT server = nullptr;
        DWORD size = sizeof(server);
        const bool have_certificate =
            WinHttpQueryOption(request.get(), WINHTTP_OPTION_SERVER_CERT_CONTEXT, &server, &size) && server;
        const bool trusted = have_certificate && trust_->verifies(server, host_name);
        if (server != nullptr) CertFreeCertificateContext(server);
        if (!trusted) return failure(describe_error(ERROR_WINHTTP_SECURE_INVALID_CA));
      }
    }
    if (!request) return failure(describe_error(error));

    if (!WinHttpReceiveResponse(request.get(), nullptr)) return failure(describe_error(GetLastError()));
    auto head = read_head(request.get());
    if (!head) return failure("the response has no status: " + describe_error(GetLastError()));

    if (is_redirect(head->status)) {
      if (const auto location = head->header("Location")) {
        if (redirects == kMaxRedirects) {
          return failure("more than " + std::to_string(kMaxRedirects) + " redirects");
        }
        auto next = url::parse(*location, &*current);
        if (!next) return failure("redirect to an invalid URL: " + next.error().message);
        if (next->scheme() != "https") return failure("redirect to a non-https URL refused");
        current = std::move(next);
        continue;
      }
    }

    const std::optional<std::uint64_t> expected = announced_length(*head);
    const std::string too_large =
        "the response is larger than the limit of " + std::to_string(options_.max_body_bytes) + " bytes";
    if (expected && *expected > options_.max_body_bytes) return failure(too_large);
    if (!on_head(*head)) return {};
    std::vector<std::uint8_t> buffer(kReceiveBufferBytes);
    std::uint64_t received = 0;
    for (;;) {
      // Each read may wait for the stall limit, but never past the deadline of the whole request.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return failure("the download did not end within its time limit");
      DWORD wait_ms = static_cast<DWORD>(std::min<std::int64_t>(stall_ms, left.count()));
      WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, &wait_ms, sizeof(wait_ms));
      // Waits for some bytes (or the end), then reads only what has arrived: a read of a whole buffer
      // would wait for it to fill, which a server sending a byte now and then never does.
      DWORD available = 0;
      DWORD count = 0;
      const bool read =
          WinHttpQueryDataAvailable(request.get(), &available) &&
          (available == 0 || WinHttpReadData(request.get(), buffer.data(),
                                             std::min(available, static_cast<DWORD>(buffer.size())), &count));
      if (!read) {
        const DWORD read_error = GetLastError();
        if (std::chrono::steady_clock::now() >= deadline) {
          return failure("the download did not end within its time limit");
        }
        return failure(describe_error(read_error));
      }
      if (count == 0) break;
      received += count;
      if (received > options_.max_body_bytes) return failure(too_large);
      if (!on_body(std::span<const std::uint8_t>(buffer.data(), count))) return {};
    }
    if (expected && received != *expected) {
      return failure("the body ended after " + std::to_string(received) + " of " + std::to_string(*expected) +
                     " bytes");
    }
    return {};
  }
}

std::unique_ptr<HttpTransport> system_http_transport() {
  return std::make_unique<WinHttpTransport>();
}

}  // namespace corvan::update_client
