// The web-process extension of the host's webviews: it stops the main frame's document requests of
// navigations the host refused before they leave (see navigation_guard_protocol.h). WebKit loads it
// into every web content process of a webview whose context names its folder.
//
// It is built as a module of its own that needs nothing but GLib and WebKit's web-process library,
// which the web process has loaded already.
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

#include "platform/gtk/local_content_names.h"
#include "platform/gtk/navigation_guard_protocol.h"

namespace {

namespace guard = corvan::host::gtk::navigation_guard;

// Refused URLs the host announced; the oldest are forgotten. Requests are compared without their
// fragment, which never leaves the web process.
constexpr std::size_t remembered_refusals = 64;

struct PageGuard {
  std::deque<std::string> refused;
  // The page's address changed since the last main-frame request: a main-frame load has started.
  bool address_changed = false;
};

std::string_view without_fragment(std::string_view url) {
  return url.substr(0, url.find('#'));
}

bool same_document_address(const char* a, const char* b) {
  return a != nullptr && b != nullptr && without_fragment(a) == without_fragment(b);
}

void tell_view(WebKitWebPage* page, std::string_view name, const char* url) {
  const std::string message_name(name);
  WebKitUserMessage* message = webkit_user_message_new(message_name.c_str(), g_variant_new_string(url));
  webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
}

gboolean on_user_message(WebKitWebPage*, WebKitUserMessage* message, gpointer data) {
  const char* name = webkit_user_message_get_name(message);
  if (name == nullptr || name != guard::refuse_message) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
    auto& page = *static_cast<PageGuard*>(data);
    page.refused.emplace_back(without_fragment(g_variant_get_string(parameters, nullptr)));
    if (page.refused.size() > remembered_refusals) page.refused.pop_front();
  }
  // The acknowledgement lets the host release the navigation: the refusal is in place first.
  const std::string reply_name(guard::refuse_message);
  webkit_user_message_send_reply(message, webkit_user_message_new(reply_name.c_str(), nullptr));
  return TRUE;
}

void on_address_changed(GObject*, GParamSpec*, gpointer data) {
  static_cast<PageGuard*>(data)->address_changed = true;
}

// The page's address becomes a main-frame navigation's URL when that navigation starts, before its
// first request is sent, and stays the previous hop's URL until a redirect's request has been sent.
// A request for the page's own address is therefore the main frame's document request (or one the
// page makes for that very address, which is refused alike when the address is a refused one).
gboolean on_send_request(WebKitWebPage* web_page, WebKitURIRequest* request, WebKitURIResponse* redirect,
                         gpointer data) {
  auto& page = *static_cast<PageGuard*>(data);
  const char* address = webkit_web_page_get_uri(web_page);
  const char* target = webkit_uri_request_get_uri(request);
  if (target == nullptr) return FALSE;
  const bool redirect_hop =
      redirect != nullptr && same_document_address(webkit_uri_response_get_uri(redirect), address);
  const bool first_request = redirect == nullptr && same_document_address(target, address);
  if (!redirect_hop && !first_request) return FALSE;

  const bool refused = std::ranges::find(page.refused, without_fragment(target)) != page.refused.end();
  if (!refused) {
    if (first_request && std::exchange(page.address_changed, false))
      tell_view(web_page, guard::started_message, target);
    return FALSE;
  }
  page.address_changed = false;
  tell_view(web_page, guard::refused_message, target);
  if (redirect_hop) return TRUE;  // the hop is dropped; the navigation fails and the document stays
  const std::string stand_in = std::string(corvan::host::gtk::local_content_scheme) + "://" +
                               std::string(corvan::host::gtk::local_content_host_name) +
                               std::string(guard::refused_request_path);
  webkit_uri_request_set_uri(request, stand_in.c_str());
  return FALSE;
}

void forget_page(gpointer data, GObject*) {
  delete static_cast<PageGuard*>(data);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* web_page, gpointer) {
  auto* page = new PageGuard();
  g_object_weak_ref(G_OBJECT(web_page), forget_page, page);
  g_signal_connect(web_page, "user-message-received", G_CALLBACK(on_user_message), page);
  g_signal_connect(web_page, "notify::uri", G_CALLBACK(on_address_changed), page);
  g_signal_connect(web_page, "send-request", G_CALLBACK(on_send_request), page);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
