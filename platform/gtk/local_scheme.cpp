#include "platform/gtk/local_scheme.h"

#include <libsoup/soup.h>

#include <string>
#include <string_view>

#include "platform/common/local_content_path.h"
#include "platform/common/response_headers.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_host.h"
#include "platform/gtk/navigation_guard_protocol.h"

namespace corvan::host::gtk {

namespace {

void respond(WebKitURISchemeRequest* request, int status, std::string_view content_type, const void* body,
             std::size_t size, std::string_view content_security_policy) {
  GBytes* bytes = g_bytes_new(body, size);
  GObjectPtr<GInputStream> stream = adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response =
      adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), single_line(content_type).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!content_security_policy.empty())
    soup_message_headers_append(headers, "Content-Security-Policy",
                                single_line(content_security_policy).c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void answer(WebKitURISchemeRequest* request, gpointer host_pointer) noexcept {
  const auto& host = *static_cast<GtkHost*>(host_pointer);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const auto path =
      local_content_path(uri != nullptr ? uri : "", local_content_scheme, local_content_host_name);
  // The stand-in request of a refused main-frame navigation fails, so that navigation ends and the
  // document shown stays (navigation_guard_protocol.h).
  if (path && *path == navigation_guard::refused_request_path) {
    const std::string domain(navigation_guard::refused_error_domain);
    GError* error = g_error_new_literal(g_quark_from_string(domain.c_str()), 1, "navigation refused");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  std::optional<Asset> asset;
  if (path) asset = host.serve(*path);
  if (!asset) {
    static constexpr std::string_view not_found = "not found";
    respond(request, 404, "text/plain", not_found.data(), not_found.size(), {});
    return;
  }
  respond(request, 200, asset->content_type, asset->bytes.data(), asset->bytes.size(),
          asset->content_security_policy);
}

}  // namespace

void register_local_content_scheme(WebKitWebContext* context, GtkHost& host) {
  const std::string scheme(local_content_scheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), answer, &host, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace corvan::host::gtk
