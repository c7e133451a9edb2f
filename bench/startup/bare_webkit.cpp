// The peer of the start-up benchmark: the least a WebKitGTK program does to show the same pages as
// Corvan. One 1280 × 820 window with a webview on the dark background, the launcher page's files served
// from a folder under a custom scheme, and the launch record set at document start so the launcher
// probes the same web application and opens the same start page. No bridge, no access check, no asset
// table: what Corvan adds on top of this is what the benchmark measures.
//
//   corvan_bench_bare_webkit <launcher folder> <web origin> <profile folder>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

struct Served {
  std::string folder;
  std::string origin;
};

// The launcher's script names the default web origin as the build writes it: a string literal in
// place of the placeholder.
std::string with_default_origin(std::string text, const std::string& origin) {
  static const std::string placeholder = "__CORVAN_DEFAULT_ORIGIN__";
  const std::string literal = "\"" + origin + "\"";
  for (auto found = text.find(placeholder); found != std::string::npos; found = text.find(placeholder, found))
    text.replace(found, placeholder.size(), literal);
  return text;
}

const char* content_type_of(const std::string& path) {
  const auto ends_with = [&](const char* suffix) {
    const std::string text(suffix);
    return path.size() >= text.size() && path.compare(path.size() - text.size(), text.size(), text) == 0;
  };
  if (ends_with(".html")) return "text/html";
  if (ends_with(".css")) return "text/css";
  if (ends_with(".js")) return "text/javascript";
  if (ends_with(".png")) return "image/png";
  return "application/octet-stream";
}

void serve_file(WebKitURISchemeRequest* request, gpointer data) {
  const auto* served = static_cast<const Served*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  if (path.find("..") != std::string::npos) path = "/index.html";
  gchar* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_get_contents((served->folder + path).c_str(), &contents, &length, &error)) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  if (path == "/launcher.js") {
    const std::string script = with_default_origin(std::string(contents, length), served->origin);
    g_free(contents);
    length = script.size();
    contents = static_cast<gchar*>(g_memdup2(script.data(), length));
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(contents, static_cast<gssize>(length), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(length), content_type_of(path));
  g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <launcher folder> <web origin> <profile folder>\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  static Served served{argv[1], argv[2]};
  const std::string origin = argv[2];

  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", argv[3],
                                                                   "base-cache-directory", argv[3], nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  webkit_web_context_register_uri_scheme(context, "bench-app", serve_file, &served, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bench-app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bench-app");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string launch = "window.__CORVAN_LAUNCH__ = Object.freeze({ webBase: '" + origin +
                             "', start: '" + origin + "/home' });";
  WebKitUserScript* script =
      webkit_user_script_new(launch.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Corvan");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  const GdkRGBA background{11 / 255.0, 12 / 255.0, 24 / 255.0, 1.0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &background);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench-app://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
