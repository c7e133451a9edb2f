// The GTK host against the real engine: a private X session (Xvfb + openbox), pages from the local
// content scheme and from a local HTTP server of another origin. Every wait is for an event, with a
// generous limit.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "local_http_server.h"
#include "main_loop_wait.h"
#include "platform/gtk/gtk_host.h"
#include "platform/gtk/host_webview.h"
#include "platform/gtk/host_window.h"
#include "platform/host.h"
#include "x_session.h"
#include "x_window.h"

namespace corvan::host::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Used as both window and webview background in the options, and as the exact colour expected on
// screen before any page paints.
constexpr Rgba dark_background{11, 12, 24, 255};

// Set by main to the running X session and HTTP server before any test runs; tests dereference
// them without checking.
XSession* session = nullptr;
LocalHttpServer* web = nullptr;

// Runs `change`, then the main loop until the window holds another icon than before (the window draws
// its icon from the main loop). The old icon is kept alive meanwhile, so a new one cannot take its
// address.
bool icon_replaced_after(GtkWindow* window, const std::function<bool()>& change) {
  // A failed change() short-circuits the wait; the result is false when the change fails or the
  // icon pointer never changes within the limit.
  GdkPixbuf* before = gtk_window_get_icon(window);
  if (before != nullptr) g_object_ref(before);
  const bool replaced = change() && wait_until([&] { return gtk_window_get_icon(window) != before; });
  if (before != nullptr) g_object_unref(before);
  return replaced;
}

// Runs the main loop until every source more urgent than a low-priority idle one has run.
bool run_until_idle() {
  // The flag is set by a callback at G_PRIORITY_LOW, which runs only once nothing more urgent is
  // ready; returning G_SOURCE_REMOVE makes it run once.
  bool ran = false;
  const guint source = g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &ran, nullptr);
  if (wait_until([&] { return ran; })) return true;
  // On timeout the source is still pending and holds &ran; removing it keeps the callback from
  // later writing into this returned frame.
  g_source_remove(source);
  return false;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// What a page uses to talk to the test: the "report" command with a kind and data.
constexpr std::string_view report_helper = R"JS(
const report = (kind, data) => window.__CORVAN_INVOKE__('report', Object.assign({ kind }, data || {}));
)JS";

// Counts main-frame documents and proves that a document-start script may call at once.
constexpr std::string_view document_start_probe = R"JS(
window.__docStartCount = (window.__docStartCount || 0) + 1;
window.__docStartSawEntry = typeof window.__CORVAN_INVOKE__;
window.__CORVAN_INVOKE__('report', { kind: 'document-start', href: location.href });
)JS";

// A cast of a reference: a window or webview of another type throws std::bad_cast instead of
// yielding null.
gtk::GtkHostWindow& gtk_window_of(Window& window) {
  return dynamic_cast<gtk::GtkHostWindow&>(window);
}

gtk::GtkHostWebview& gtk_webview_of(Webview& webview) {
  return dynamic_cast<gtk::GtkHostWebview&>(webview);
}

unsigned long xid_of(Window& window) {
  return x_window_id(GTK_WIDGET(gtk_window_of(window).gtk_window()));
}

// The X property as xprop prints it after the window system has seen every request so far.
std::string read_property(Window& window, const std::string& property, const std::string& format = "") {
  // Flushes pending requests to the X server first, so xprop never reads a value older than the
  // last change.
  gdk_display_sync(gdk_display_get_default());
  std::vector<std::string> argv{"xprop", "-id", std::to_string(xid_of(window)), "-notype"};
  // With a format given, the -f option asks xprop to print all the property's values after " = ".
  if (!format.empty()) argv.insert(argv.end(), {"-f", property, format, " = $0+\n"});
  argv.push_back(property);
  // A capture that fails yields an empty string, which every later search simply does not match.
  return run_and_capture(argv).value_or("");
}

// The first icon of _NET_WM_ICON: width, height, then ARGB values.
std::vector<unsigned long> window_icon(Window& window) {
  const std::string text = read_property(window, "_NET_WM_ICON", "32c");
  std::vector<unsigned long> values;
  const auto equals = text.find('=');
  // Without an '=' there is nothing to parse; the empty result makes icon_pixel return 0.
  if (equals == std::string::npos) return values;
  std::istringstream numbers(text.substr(equals + 1));
  std::string item;
  while (std::getline(numbers, item, ',')) {
    // Any item stoul cannot read discards the whole icon, so no shifted pixel list is returned.
    try {
      values.push_back(std::stoul(item));
    } catch (...) {
      return {};
    }
  }
  return values;
}

unsigned long icon_pixel(const std::vector<unsigned long>& icon, unsigned x, unsigned y) {
  if (icon.size() < 2) return 0;
  // Pixels follow width and height row by row: in a 64-wide icon, (63, 63) is at 2 + 63 * 64 + 63
  // = 4097; an index past the end gives 0.
  const std::size_t index = 2 + static_cast<std::size_t>(y) * icon[0] + x;
  return index < icon.size() ? icon[index] : 0;
}

Image filled(std::uint32_t side, std::array<std::uint8_t, 4> pixel) {
  Image image{side, side, {}};
  // The pixel's four bytes are appended side * side times, so a side of 32 gives 4096 bytes.
  for (std::uint32_t i = 0; i < side * side; ++i)
    image.rgba.insert(image.rgba.end(), pixel.begin(), pixel.end());
  return image;
}

// The colour the screen shows at a point of the widget.
std::optional<Rgba> screen_pixel(GtkWidget* widget, int x, int y) {
  GdkWindow* surface = gtk_widget_get_window(widget);
  if (surface == nullptr) return std::nullopt;
  int origin_x = 0, origin_y = 0;
  gdk_window_get_origin(surface, &origin_x, &origin_y);
  // Reads from the root window, so the result is what the screen shows at that point rather than
  // what the widget drew.
  GdkPixbuf* shot =
      gdk_pixbuf_get_from_window(gdk_get_default_root_window(), origin_x + x, origin_y + y, 1, 1);
  if (shot == nullptr) return std::nullopt;
  const guchar* pixel = gdk_pixbuf_read_pixels(shot);
  // Alpha is fixed at 255 so the result compares equal to an opaque Rgba such as dark_background.
  const Rgba color{pixel[0], pixel[1], pixel[2], 255};
  g_object_unref(shot);
  return color;
}

// Each test gets a fresh host whose access check, commands and asset provider only record into the
// vectors below, which the tests inspect during and after run.
class GtkHostE2E : public testing::Test {
 protected:
  void SetUp() override {
    auto made = create_host();
    ASSERT_TRUE(made) << made.error().message;
    host_ = std::move(*made);
    // log_ receives "check" and "handler" entries in arrival order, so tests can compare their
    // positions; "forbidden" is refused with the exact text the page must see.
    host_->set_access_check([this](const CommandCall& call) -> Result<void> {
      log_.push_back("check " + call.command);
      calls_.push_back(call);
      if (call.command == "forbidden") return fail("Command forbidden not allowed by ACL");
      return {};
    });
    host_->register_command("report", [this](const CommandCall& call, Webview&) -> Result<json> {
      log_.push_back("handler report");
      reports_.push_back(call.args);
      return nullptr;
    });
    host_->register_command("echo", [this](const CommandCall& call, Webview&) -> Result<json> {
      log_.push_back("handler echo");
      return json{{"echoed", call.args}};
    });
    host_->register_command("forbidden", [this](const CommandCall&, Webview&) -> Result<json> {
      log_.push_back("handler forbidden");
      return nullptr;
    });
    host_->register_command("probe", [this](const CommandCall& call, Webview&) -> Result<json> {
      log_.push_back("handler probe");
      probes_.push_back(call.args);
      return nullptr;
    });
    // Serves only pages added with add_page; any other path gets nothing, which the CSP test
    // expects to see as a 404.
    host_->set_asset_provider([this](std::string_view path) -> std::optional<Asset> {
      const auto page = pages_.find(std::string(path));
      if (page == pages_.end()) return std::nullopt;
      return page->second;
    });
  }

  // host_ is declared first and so would be destroyed last; resetting it here ends the host before
  // the vectors its callbacks write into.
  void TearDown() override { host_.reset(); }

  void add_page(const std::string& path, std::string_view body, std::string csp = "",
                std::string type = "text/html") {
    // A second page at the same path replaces the first.
    pages_[path] = Asset{bytes_of(body), std::move(type), std::move(csp)};
  }

  // Runs the event loop with `body` as the setup hook, then ends the loop.
  void run(const std::function<void(Host&)>& body) {
    // All waiting happens inside body while the loop runs; quit still follows when an ASSERT
    // inside body has returned from it early.
    const auto result = host_->run([&](Host& host) -> Result<void> {
      body(host);
      host.quit();
      return {};
    });
    ASSERT_TRUE(result) << result.error().message;
  }

  WindowOptions main_window_options() {
    return WindowOptions{.label = "main",
                         .title = "Corvan",
                         .inner_size = {1280, 820},
                         .min_inner_size = LogicalSize{400, 560},
                         .centered = true,
                         .background = dark_background,
                         .theme = Theme::dark};
  }

  WebviewOptions webview_options(std::string url) {
    return WebviewOptions{
        .url = std::move(url),
        .document_start_scripts = {std::string(document_start_probe)},
        .allows_navigation =
            [this](std::string_view url_text) {
              // Records every URL it is asked about, frames included, and refuses any containing
              // "refused" or starting with "mailto:".
              navigations_.emplace_back(url_text);
              return url_text.find("refused") == std::string_view::npos && !url_text.starts_with("mailto:");
            },
        .on_refused_navigation = [this](std::string_view url_text) { refused_.emplace_back(url_text); },
        .on_page_load =
            [this](PageLoadPhase phase) {
              loads_.push_back(phase == PageLoadPhase::started ? "started" : "finished");
            },
        .on_new_window = [this](std::string_view url_text) { new_windows_.emplace_back(url_text); },
        .background = dark_background};
  }

  // Creates the main window with a webview on the URL.
  Window* open(Host& host, std::string url, WindowOptions window = {}) {
    // Options without a label are replaced wholesale by the main window's, so callers that change
    // options start from main_window_options().
    if (window.label.empty()) window = main_window_options();
    auto created = host.create_window(std::move(window));
    EXPECT_TRUE(created);
    if (!created) return nullptr;
    auto webview = (*created)->create_webview(webview_options(std::move(url)));
    EXPECT_TRUE(webview);
    // Null unless both the window and its webview were made; the EXPECTs record which step failed.
    return webview ? *created : nullptr;
  }

  // Only the first report of a kind is returned; later ones of the same kind are not seen.
  std::optional<json> report(std::string_view kind) const {
    for (const json& entry : reports_) {
      if (entry.is_object() && entry.value("kind", "") == kind) return entry;
    }
    return std::nullopt;
  }

  std::optional<json> wait_for_report(std::string_view kind, std::chrono::milliseconds limit = 30s) {
    // The wait's own result is ignored: after a timeout report is asked again and yields nullopt,
    // which callers assert on.
    wait_until([&] { return report(kind).has_value(); }, limit);
    return report(kind);
  }

  std::size_t count(const std::vector<std::string>& entries, std::string_view entry) const {
    return static_cast<std::size_t>(std::ranges::count(entries, entry));
  }

  std::unique_ptr<Host> host_;
  std::map<std::string, Asset> pages_;
  // Everything the host's callbacks hand to the test, in arrival order; each test starts with them
  // empty.
  std::vector<json> reports_;
  std::vector<json> probes_;
  std::vector<CommandCall> calls_;
  std::vector<std::string> log_;
  std::vector<std::string> navigations_;
  std::vector<std::string> refused_;
  std::vector<std::string> loads_;
  std::vector<std::string> new_windows_;
};

// ---- Local content origin ----

TEST_F(GtkHostE2E, LocalSchemePageLoadsWithItsContentSecurityPolicyHonoured) {
  // The policy allows scripts only from the page's own origin, so the inline script must not run
  // while csp.js does; connect-src lets fetch reach the test server as well.
  add_page("/csp.html",
           "<!doctype html><html><head><script>window.inlineRan = true;</script>"
           "<script src=\"csp.js\"></script></head><body>csp</body></html>",
           "default-src 'self'; connect-src 'self' " + web->origin());
  add_page("/csp.js",
           std::string(report_helper) +
               "(async () => {\n"
               "  let fetched = false;\n"
               "  try { await fetch('" +
               web->origin() +
               "/version.json?ts=' + Date.now(),"
               "                    { mode: 'no-cors', cache: 'no-store' }); fetched = true; }\n"
               "  catch (error) { fetched = String(error); }\n"
               "  let missing = 0;\n"
               "  try { missing = (await fetch('missing.txt')).status; } catch (error) { missing = "
               "String(error); }\n"
               "  report('csp', { inline: window.inlineRan === true, fetched, missing, secure: "
               "window.isSecureContext,\n"
               "                  origin: location.origin, href: location.href });\n"
               "})();\n",
           "", "text/javascript");
  // missing.txt is not among the pages, so its status should be 404; the cross-origin fetch is
  // no-cors, so only its resolving is checked.
  run([&](Host& host) {
    ASSERT_NE(open(host, host.local_content_url("/csp.html")), nullptr);
    const auto csp = wait_for_report("csp");
    ASSERT_TRUE(csp) << "the page's own script did not run";
    EXPECT_EQ(csp->at("inline"), false) << "the inline script ran despite script-src 'self'";
    EXPECT_EQ(csp->at("fetched"), true) << csp->dump();
    EXPECT_EQ(csp->at("missing"), 404);
    EXPECT_EQ(csp->at("secure"), true);
    EXPECT_EQ(csp->at("href"), "corvan-app://localhost/csp.html");
  });
  // Read after run has ended, so the server's log already holds the fetch made by csp.js.
  const auto requests = web->requests();
  EXPECT_TRUE(
      std::ranges::any_of(requests, [](const std::string& r) { return r.starts_with("/version.json?ts="); }));
}

TEST_F(GtkHostE2E, ReportsItsLocalContentOriginAndStartPage) {
  EXPECT_EQ(host_->local_content_origin().scheme, "corvan-app");
  EXPECT_EQ(host_->local_content_origin().host, "");
  EXPECT_EQ(host_->local_content_url("/index.html"), "corvan-app://localhost/index.html");
}

// ---- Document-start scripts and the command entry point ----

class FramedPage : public GtkHostE2E {
 protected:
  void SetUp() override {
    GtkHostE2E::SetUp();
    // The main page attacks its own entry point, overwriting, deleting and extending it, then
    // reports its property descriptor; messages from the two frames are re-reported as
    // "frame-same" and "frame-cross".
    add_page("/frames.html", std::string("<!doctype html><html><head><script>") + std::string(report_helper) +
                                 R"JS(
const original = window.__CORVAN_INVOKE__;
const entry = Object.getOwnPropertyDescriptor(window, '__CORVAN_INVOKE__') || {};
window.__CORVAN_INVOKE__ = () => 'replaced';
let deleted;
try { deleted = delete window.__CORVAN_INVOKE__; } catch (error) { deleted = 'threw'; }
try { original.extra = 1; } catch (error) {}
report('main', {
  docStart: window.__docStartCount === undefined ? null : window.__docStartCount,
  docStartSawEntry: window.__docStartSawEntry === undefined ? null : window.__docStartSawEntry,
  type: typeof original, frozen: Object.isFrozen(original), writable: entry.writable,
  configurable: entry.configurable, enumerable: entry.enumerable,
  unchanged: window.__CORVAN_INVOKE__ === original, deleted, extended: original.extra === 1,
  webkit: typeof window.webkit, href: location.href });
window.addEventListener('message', (event) => report('frame-' + event.data.frame, event.data));
</script></head><body>
<iframe src="child.html"></iframe>
<iframe src=")JS" + web->origin() +
                                 R"JS(/frame.html"></iframe>
</body></html>)JS");
    // The same-origin child reports whether the document-start script and the entry point reached
    // it.
    add_page("/child.html", R"JS(<!doctype html><script>
parent.postMessage({ frame: 'same',
  docStart: window.__docStartCount === undefined ? null : window.__docStartCount,
  entry: typeof window.__CORVAN_INVOKE__, webkit: typeof window.webkit }, '*');
</script>)JS");
  }
};

TEST_F(FramedPage, DocumentStartScriptsRunInTheMainFrameOnlyAndBeforeThePage) {
  run([&](Host& host) {
    ASSERT_NE(open(host, host.local_content_url("/frames.html")), nullptr);
    const auto main = wait_for_report("main");
    const auto same = wait_for_report("frame-same");
    const auto cross = wait_for_report("frame-cross");
    ASSERT_TRUE(main && same && cross);
    // One run in the main document and null in both frames show the document-start script is for
    // the main frame only.
    EXPECT_EQ(main->at("docStart"), 1);
    EXPECT_EQ(main->at("docStartSawEntry"), "function")
        << "the entry point must exist before document-start scripts";
    EXPECT_EQ(same->at("docStart"), nullptr);
    EXPECT_EQ(cross->at("docStart"), nullptr);
    // The document-start script's own call, made at once, arrives too.
    const auto started = report("document-start");
    ASSERT_TRUE(started);
    EXPECT_EQ(started->at("href"), "corvan-app://localhost/frames.html");
  });
  // Counted after run ends: a frame running the script would have added a second "document-start"
  // report.
  EXPECT_EQ(
      std::ranges::count_if(reports_, [](const json& r) { return r.value("kind", "") == "document-start"; }),
      1);
}

TEST_F(FramedPage, TheEntryPointExistsInTheMainFrameOnlyAndIsFrozen) {
  run([&](Host& host) {
    ASSERT_NE(open(host, host.local_content_url("/frames.html")), nullptr);
    const auto main = wait_for_report("main");
    const auto same = wait_for_report("frame-same");
    const auto cross = wait_for_report("frame-cross");
    ASSERT_TRUE(main && same && cross);
    EXPECT_EQ(main->at("type"), "function");
    // Each expectation answers one attack in frames.html: after assignment, delete and adding a
    // property, the same frozen function must still be in place.
    EXPECT_EQ(main->at("frozen"), true);
    EXPECT_EQ(main->at("writable"), false);
    EXPECT_EQ(main->at("configurable"), false);
    EXPECT_EQ(main->at("enumerable"), false);
    EXPECT_EQ(main->at("unchanged"), true);
    EXPECT_EQ(main->at("deleted"), false);
    EXPECT_EQ(main->at("extended"), false);
    EXPECT_EQ(main->at("webkit"), "undefined") << "the message handler must not be visible to page scripts";
    EXPECT_EQ(same->at("entry"), "undefined");
    EXPECT_EQ(same->at("webkit"), "undefined");
    EXPECT_EQ(cross->at("attempts").at("entry"), "undefined");
  });
}

TEST_F(FramedPage, ACrossOriginFrameCannotReachACommand) {
  run([&](Host& host) {
    Window* window = open(host, host.local_content_url("/frames.html"));
    ASSERT_NE(window, nullptr);
    const auto cross = wait_for_report("frame-cross");
    ASSERT_TRUE(cross) << "the cross-origin frame did not finish its attempts";
    // Each field names one route the frame at /frame.html tried: the entry point, the raw message
    // handler, the parent's function and an event on the parent's document.
    const json& attempts = cross->at("attempts");
    EXPECT_EQ(attempts.at("entry"), "undefined");
    EXPECT_EQ(attempts.at("webkit"), "undefined");
    EXPECT_EQ(attempts.at("handler"), "unreachable");
    EXPECT_EQ(attempts.at("parent"), "blocked");
    EXPECT_EQ(attempts.at("event"), "blocked");
    // One more round trip through the main frame, so any message the frame might have sent is in.
    window->webview()->evaluate_script("window.__CORVAN_INVOKE__('report', { kind: 'flushed' })");
    ASSERT_TRUE(wait_for_report("flushed"));
  });
  EXPECT_TRUE(probes_.empty()) << probes_.front().dump();
  // No "check probe" entry means no probe even reached the access check, not merely that one was
  // refused.
  EXPECT_EQ(count(log_, "check probe"), 0u);
}

// ---- Commands ----

TEST_F(GtkHostE2E, TheAccessCheckRunsFirstAndARefusalRejectsWithItsText) {
  add_page("/commands.html",
           std::string("<!doctype html><meta charset=\"utf-8\"><script>") + std::string(report_helper) + R"JS(
(async () => {
  const outcome = async (command, args) => {
    try { return { value: await window.__CORVAN_INVOKE__(command, args) }; }
    catch (error) { return { error: error instanceof Error ? error.message : 'not an Error: ' + String(error) }; }
  };
  const echoed = await outcome('echo', { list: [1, 'two', { three: null }], text: 'é' });
  const refused = await outcome('forbidden', { anything: true });
  const unknown = await outcome('no_such_command');
  history.pushState({}, '', '/pushed.html?q=1#f');
  const pushed = await outcome('echo', {});
  report('commands', { echoed, refused, unknown, pushed });
})();
</script>)JS");
  run([&](Host& host) {
    ASSERT_NE(open(host, host.local_content_url("/commands.html")), nullptr);
    const auto result = wait_for_report("commands");
    ASSERT_TRUE(result);
    // Arguments survive the round trip unchanged, nested arrays, null and a non-ASCII string
    // included.
    EXPECT_EQ(result->at("echoed").at("value"),
              (json{{"echoed", {{"list", {1, "two", {{"three", nullptr}}}}, {"text", "é"}}}}));
    EXPECT_EQ(result->at("refused"), (json{{"error", "Command forbidden not allowed by ACL"}}));
    EXPECT_EQ(result->at("unknown"), (json{{"error", "Command no_such_command not found"}}));
    // history.pushState changes the document's address without a load, yet commands keep working
    // afterwards.
    EXPECT_TRUE(result->at("pushed").contains("value")) << result->dump();
  });
  // Every call was checked before its handler; the refused one never reached its handler.
  const auto echo_check = std::ranges::find(log_, "check echo");
  const auto echo_handler = std::ranges::find(log_, "handler echo");
  ASSERT_NE(echo_check, log_.end());
  EXPECT_LT(echo_check, echo_handler);
  EXPECT_EQ(count(log_, "check forbidden"), 1u);
  EXPECT_EQ(count(log_, "handler forbidden"), 0u);
  // An unknown command is still checked once, so the check runs before the handler is looked up.
  EXPECT_EQ(count(log_, "check no_such_command"), 1u);
  // The check sees the host's own findings: window, webview and the document's current address.
  const auto first_echo =
      std::ranges::find_if(calls_, [](const CommandCall& c) { return c.command == "echo"; });
  ASSERT_NE(first_echo, calls_.end());
  EXPECT_EQ(first_echo->window_label, "main");
  EXPECT_EQ(first_echo->webview_label, "main");
  EXPECT_EQ(first_echo->page_url, "corvan-app://localhost/commands.html");
  const auto last_echo = std::ranges::find_if(calls_.rbegin(), calls_.rend(),
                                              [](const CommandCall& c) { return c.command == "echo"; });
  // The last echo came after pushState, so page_url follows the current address, not the one
  // loaded.
  EXPECT_EQ(last_echo->page_url, "corvan-app://localhost/pushed.html?q=1#f");
}

TEST_F(GtkHostE2E, QueuedScriptsRunInTheMainFrameAndErrorsAreIgnored) {
  add_page("/plain.html", "<!doctype html><title>plain</title>");
  run([&](Host& host) {
    Window* window = open(host, host.local_content_url("/plain.html"));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(wait_for_report("document-start"));
    // A throwing script and one that does not parse must not stop the script queued after them.
    window->webview()->evaluate_script("throw new Error('ignored');");
    window->webview()->evaluate_script("this is not javascript");
    window->webview()->evaluate_script(
        "window.__CORVAN_INVOKE__('report', { kind: 'evaluated', href: location.href, top: window === top "
        "})");
    const auto evaluated = wait_for_report("evaluated");
    ASSERT_TRUE(evaluated);
    EXPECT_EQ(evaluated->at("href"), "corvan-app://localhost/plain.html");
    EXPECT_EQ(evaluated->at("top"), true);
    // url() gives the main document's address as the page itself sees it.
    EXPECT_EQ(*window->webview()->url(), "corvan-app://localhost/plain.html");
  });
}

// ---- Navigation, loads and new windows ----

// The policy is asked about every navigation before it loads, but only the main frame's refusals are
// acted on: those are stopped before a request leaves and handed on once; a frame inside the page
// loads what it likes, and its non-web navigations are never handed on.
TEST_F(GtkHostE2E, RefusedMainFrameNavigationsAreStoppedBeforeARequestAndHandedOnOnce) {
  add_page("/nav.html", std::string("<!doctype html><script>") + std::string(report_helper) +
                            "window.addEventListener('message', (event) => report('frame', event.data));"
                            "</script><iframe src=\"" +
                            web->origin() + "/hop.html\"></iframe>");
  add_page("/next.html", "<!doctype html><title>next</title>");
  run([&](Host& host) {
    Window* window = open(host, host.local_content_url("/nav.html"));
    ASSERT_NE(window, nullptr);
    // The frame navigates itself once; both of its documents load.
    const auto frame = wait_for_report("frame");
    // Waiting for the hop first means the frame's navigations are asked and loaded before loads_
    // is copied.
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->at("at"), "hopped");
    Webview& webview = *window->webview();
    // Snapshot to prove the refused navigations below add no load events.
    const std::vector<std::string> loads_before = loads_;

    webview.evaluate_script("location.href = '" + web->origin() + "/refused.html'");
    // refused_ grows by one per refused main-frame navigation; the second wait is for the mailto
    // one.
    ASSERT_TRUE(wait_until([&] { return refused_.size() >= 1; }));
    webview.evaluate_script("location.href = 'mailto:someone@example.com'");
    ASSERT_TRUE(wait_until([&] { return refused_.size() >= 2; }));
    webview.evaluate_script(
        "window.__CORVAN_INVOKE__('report', { kind: 'still-here', href: location.href })");
    const auto still = wait_for_report("still-here");
    ASSERT_TRUE(still);
    EXPECT_EQ(still->at("href"), "corvan-app://localhost/nav.html");
    EXPECT_EQ(loads_, loads_before) << "a refused navigation is no page load";
    EXPECT_EQ(*webview.url(), "corvan-app://localhost/nav.html");

    webview.evaluate_script("location.href = 'corvan-app://localhost/next.html'");
    ASSERT_TRUE(wait_until([&] { return webview.url().value_or("") == "corvan-app://localhost/next.html"; }));
    // An allowed navigation adds exactly one started and one finished.
    ASSERT_TRUE(wait_until([&] { return loads_.size() == loads_before.size() + 2; }));
  });
  EXPECT_EQ(refused_,
            (std::vector<std::string>{web->origin() + "/refused.html", "mailto:someone@example.com"}));
  // Each of these was put to the policy once: the refused page in the main frame and the frame's
  // two pages.
  for (const char* asked : {"/refused.html", "/hop.html", "/hopped.html"})
    EXPECT_EQ(count(navigations_, web->origin() + asked), 1u) << asked;
  const auto requests = web->requests();
  // The server log proves the refused page was never requested, while each of the frame's two
  // pages was.
  EXPECT_EQ(count(requests, "/refused.html"), 0u) << "the refused navigation's request left";
  EXPECT_EQ(count(requests, "/hop.html"), 1u);
  EXPECT_EQ(count(requests, "/hopped.html"), 1u);
}

TEST_F(GtkHostE2E, PageLoadsAreReportedAsStartedAndFinished) {
  add_page("/plain.html", "<!doctype html><title>plain</title>");
  run([&](Host& host) {
    Window* window = open(host, host.local_content_url("/plain.html"));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(wait_until([&] { return loads_.size() >= 2; }));
    // The first load gives one started and one finished in that order; the reload repeats the
    // pair.
    EXPECT_EQ(loads_, (std::vector<std::string>{"started", "finished"}));
    window->webview()->evaluate_script("location.reload()");
    ASSERT_TRUE(wait_until([&] { return loads_.size() >= 4; }));
  });
  EXPECT_EQ(loads_, (std::vector<std::string>{"started", "finished", "started", "finished"}));
}

TEST_F(GtkHostE2E, NewWindowRequestsNeverOpenAWindowAndOnlyWebUrlsAreHandedOn) {
  // The button fills the viewport, so any click in the view hits it; each click does a different
  // thing, and the window.open at load time has no gesture behind it.
  add_page("/popup.html",
           std::string("<!doctype html><html><body style=\"margin:0\">"
                       "<button id=\"b\" style=\"width:100vw;height:100vh\">open</button>"
                       "<a id=\"link\" target=\"_blank\" href=\"https://example.com/linked\">l</a>"
                       "<script>") +
               std::string(report_helper) + R"JS(
let clicks = 0;
document.getElementById('b').addEventListener('click', () => {
  clicks += 1;
  let opened = 'none';
  if (clicks === 1) opened = String(window.open('https://example.com/opened?q=1'));
  if (clicks === 2) opened = String(window.open('file:///etc/passwd'));
  if (clicks === 3) document.getElementById('link').click();
  report('click-' + clicks, { opened });
});
// Without the user's gesture nothing is handed on.
window.open('https://example.com/without-gesture');
report('popup-ready', {});
</script></body></html>)JS");
  run([&](Host& host) {
    Window* window = open(host, host.local_content_url("/popup.html"));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(wait_for_report("popup-ready"));
    GtkWidget* view = gtk_webview_of(*window->webview()).widget();
    // Clicks go to screen coordinates, so the view must be mapped and its origin known.
    ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(view) != FALSE; }));
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(view), &x, &y);
    for (int click = 1; click <= 3; ++click) {
      // Flushes GTK's pending requests so the pointer moves against the current window layout.
      gdk_display_sync(gdk_display_get_default());
      // Each click at another point: a pointer that does not move would keep "--sync" waiting.
      const int offset = 150 + 40 * click;
      ASSERT_TRUE(run_and_capture({"xdotool", "mousemove", "--sync", std::to_string(x + offset),
                                   std::to_string(y + offset), "click", "1"}));
      ASSERT_TRUE(wait_for_report("click-" + std::to_string(click)))
          << "click " << click << " did not arrive";
    }
    // The https window.open and the _blank link are the two expected; the file: URL must not be
    // handed on.
    ASSERT_TRUE(wait_until([&] { return new_windows_.size() >= 2; }));
    // One more round trip so a late request would be in.
    window->webview()->evaluate_script("window.__CORVAN_INVOKE__('report', { kind: 'flushed' })");
    ASSERT_TRUE(wait_for_report("flushed"));
    // Counting visible toplevels: the main window alone means no popup was opened.
    int toplevels = 0;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
      if (gtk_widget_get_visible(GTK_WIDGET(item->data))) ++toplevels;
    }
    g_list_free(windows);
    EXPECT_EQ(toplevels, 1);
    // window.open returns null even though its URL was handed on: the page gets no window object.
    EXPECT_EQ(report("click-1")->at("opened"), "null");
  });
  EXPECT_EQ(new_windows_,
            (std::vector<std::string>{"https://example.com/opened?q=1", "https://example.com/linked"}));
  EXPECT_TRUE(refused_.empty()) << "a new-window request is no navigation of the main frame";
}

TEST_F(GtkHostE2E, TheWindowOpensCentredAt1280By820WithAMinimumSize) {
  add_page("/plain.html", "<!doctype html><title>plain</title>");
  run([&](Host& host) {
    Window* window = open(host, host.local_content_url("/plain.html"));
    ASSERT_NE(window, nullptr);
    GtkWidget* widget = GTK_WIDGET(gtk_window_of(*window).gtk_window());
    ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(widget) != FALSE; }));
    // Sizes are given in logical pixels and read back in physical ones: at scale 2, 1280 by 820
    // reads back as 2560 by 1640.
    const double scale = *window->scale_factor();
    const auto scaled = [scale](std::uint32_t logical) {
      return static_cast<std::uint32_t>(logical * scale);
    };
    ASSERT_TRUE(wait_until([&] {
      return window->inner_size().value_or(PhysicalSize{}) == PhysicalSize{scaled(1280), scaled(820)};
    })) << window->inner_size()->width
        << "x" << window->inner_size()->height;
    EXPECT_TRUE(*window->is_visible());
    EXPECT_TRUE(*window->is_decorated());
    EXPECT_FALSE(*window->is_maximized());
    EXPECT_FALSE(*window->is_fullscreen());

    // Centred on the 1920x1080 screen, give or take the frame the window manager adds. The window
    // manager's placement arrives as a configure event some time after the window is mapped.
    PhysicalPosition position{};
    EXPECT_TRUE(wait_until([&] {
      position = window->outer_position().value_or(PhysicalPosition{});
      // 640 and 410 are half the window's 1280 by 820, 960 and 540 half the 1920 by 1080 screen: a
      // centred window has x 320 and y 130, each test giving 0.
      return std::abs(position.x + 640 - 960) <= 40 && std::abs(position.y + 410 - 540) <= 60;
    })) << position.x
        << "," << position.y;

    // 100 by 100 lies below the minimum, so the window should settle at exactly 400 by 560.
    ASSERT_TRUE(window->set_inner_size({scaled(100), scaled(100)}));
    ASSERT_TRUE(wait_until([&] {
      return window->inner_size().value_or(PhysicalSize{}) != PhysicalSize{scaled(1280), scaled(820)};
    }));
    EXPECT_EQ(*window->inner_size(), (PhysicalSize{scaled(400), scaled(560)}));

    // The window manager enforces it against outside resizes too. It handles a window's requests in
    // order, so once a later move has arrived, the resize has been dealt with.
    bool moved = false;
    window->add_event_handler([&](Window&, const WindowEvent& event) {
      moved = moved || std::holds_alternative<WindowMoved>(event);
    });
    // An outside request to 200 by 200, which the minimum size has to overrule.
    ASSERT_TRUE(run_and_capture({"xdotool", "windowsize", std::to_string(xid_of(*window)), "200", "200"}));
    ASSERT_TRUE(window->set_outer_position({position.x + 10, position.y + 10}));
    ASSERT_TRUE(wait_until([&] { return moved; }));
    const auto after = *window->inner_size();
    EXPECT_GE(after.width, scaled(400));
    EXPECT_GE(after.height, scaled(560));
  });
}

TEST_F(GtkHostE2E, TheDarkBackgroundShowsBeforeThePagePaints) {
  run([&](Host& host) {
    // The page never arrives: whatever the window shows is the background.
    Window* window = open(host, web->origin() + "/hold");
    ASSERT_NE(window, nullptr);
    GtkWidget* view = gtk_webview_of(*window->webview()).widget();
    ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(view) != FALSE; }));
    std::optional<Rgba> seen;
    // Polls the screen until the view's centre pixel shows exactly the background colour.
    const bool dark = wait_until([&] {
      seen = screen_pixel(view, gtk_widget_get_allocated_width(view) / 2,
                          gtk_widget_get_allocated_height(view) / 2);
      return seen == dark_background;
    });
    EXPECT_TRUE(dark) << "screen shows "
                      << (seen ? std::to_string(seen->red) + "," + std::to_string(seen->green) + "," +
                                     std::to_string(seen->blue)
                               : "nothing");
    // No load event at all while the held page has not arrived.
    EXPECT_TRUE(loads_.empty());
  });
}

TEST_F(GtkHostE2E, TheThemeIsAPropertyOfTheWindow) {
  add_page("/plain.html", "<!doctype html><title>plain</title>");
  run([&](Host& host) {
    Window* window = open(host, host.local_content_url("/plain.html"));
    ASSERT_NE(window, nullptr);
    GtkWidget* widget = GTK_WIDGET(gtk_window_of(*window).gtk_window());
    ASSERT_TRUE(wait_until([&] { return gtk_widget_get_realized(widget) != FALSE; }));
    // read_property syncs first, so each set_theme must already show on the X property when it is
    // read.
    EXPECT_NE(read_property(*window, "_GTK_THEME_VARIANT").find("\"dark\""), std::string::npos);
    ASSERT_TRUE(window->set_theme(Theme::light));
    EXPECT_NE(read_property(*window, "_GTK_THEME_VARIANT").find("\"light\""), std::string::npos);
    ASSERT_TRUE(window->set_theme(Theme::dark));
    EXPECT_NE(read_property(*window, "_GTK_THEME_VARIANT").find("\"dark\""), std::string::npos);
    ASSERT_TRUE(window->set_background_color({245, 234, 216, 255}));
    // The background setters are only required to succeed here; their colour is not read back.
    ASSERT_TRUE(window->webview()->set_background_color({245, 234, 216, 255}));
  });
}

// The settings object is shared by the whole process: a window that is gone must leave no handler on
// it, or the next change of the dark preference calls into freed memory.
TEST_F(GtkHostE2E, AWindowLeavesNoHandlerOnTheSharedSettingsWhenDestroyed) {
  add_page("/plain.html", "<!doctype html><title>plain</title>");
  GtkSettings* settings = gtk_settings_get_default();
  ASSERT_NE(settings, nullptr);
  // The handlers on the settings that call into this window (GTK keeps handlers of its own there).
  const auto handlers_of = [&](gpointer window) {
    return g_signal_handler_find(settings, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, window) != 0;
  };
  run([&](Host& host) {
    Window* window = open(host, host.local_content_url("/plain.html"));
    ASSERT_NE(window, nullptr);
    gtk::GtkHostWindow& gtk_window = gtk_window_of(*window);
    EXPECT_TRUE(handlers_of(&gtk_window));
    // Checked straight after destroy_now, without running the loop, so the handler must be gone at
    // once.
    gtk_window.destroy_now();
    EXPECT_FALSE(handlers_of(&gtk_window));
    // Changing the preference now reaches no destroyed window.
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
  });
}

TEST_F(GtkHostE2E, TheOverlayIconIsDrawnIntoTheWindowIconAndRemovable) {
  add_page("/plain.html", "<!doctype html><title>plain</title>");
  // ARGB forms of the RGBA colours of the base icon and the badge below.
  constexpr unsigned long blue = 0xff0000ffUL;  // ARGB
  constexpr unsigned long red = 0xffe5484dUL;
  run([&](Host& host) {
    WindowOptions options = main_window_options();
    options.icon = filled(64, {0, 0, 255, 255});
    Window* window = open(host, host.local_content_url("/plain.html"), options);
    ASSERT_NE(window, nullptr);
    GtkWidget* widget = GTK_WIDGET(gtk_window_of(*window).gtk_window());
    ASSERT_TRUE(wait_until([&] { return gtk_widget_get_realized(widget) != FALSE; }));
    auto icon = window_icon(*window);
    // Two header values plus 64 * 64 pixels, 4098 values at least.
    ASSERT_GE(icon.size(), 2u + 64 * 64) << "no _NET_WM_ICON";
    EXPECT_EQ(icon[0], 64u);
    EXPECT_EQ(icon_pixel(icon, 63, 63), blue);

    GtkWindow* gtk = gtk_window_of(*window).gtk_window();
    ASSERT_TRUE(icon_replaced_after(gtk, [&] {
      return window->set_overlay_icon(filled(32, {229, 72, 77, 255})).has_value();
    }));
    icon = window_icon(*window);
    // The 32-pixel badge lands in the bottom-right quarter: (31, 31) is still base icon, (32, 32)
    // is badge.
    EXPECT_EQ(icon_pixel(icon, 0, 0), blue);
    EXPECT_EQ(icon_pixel(icon, 31, 31), blue);
    EXPECT_EQ(icon_pixel(icon, 32, 32), red);
    EXPECT_EQ(icon_pixel(icon, 63, 63), red);

    // A badge that is not well formed is refused at once.
    EXPECT_FALSE(window->set_overlay_icon(Image{32, 32, {1, 2, 3}}));

    // Of many badges set in a row the last one is drawn.
    ASSERT_TRUE(icon_replaced_after(gtk, [&] {
      // Two hundred badges in a row; the last has a green of 199, that is 0xc7, which gives the
      // 0xff00c700 expected below.
      for (std::uint8_t shade = 0; shade < 200; ++shade) {
        if (!window->set_overlay_icon(filled(32, {0, shade, 0, 255}))) return false;
      }
      return true;
    }));
    icon = window_icon(*window);
    EXPECT_EQ(icon_pixel(icon, 31, 31), blue);
    EXPECT_EQ(icon_pixel(icon, 63, 63), 0xff00c700UL);

    // Ending on the badge already shown leaves the icon as it is (held, so no new icon takes its address).
    GdkPixbuf* shown = gtk_window_get_icon(gtk);
    ASSERT_NE(shown, nullptr);
    g_object_ref(shown);
    ASSERT_TRUE(window->set_overlay_icon(std::nullopt));
    ASSERT_TRUE(window->set_overlay_icon(filled(32, {0, 199, 0, 255})));
    // Lets any pending redraw of the icon run before the pointer is compared.
    ASSERT_TRUE(run_until_idle());
    EXPECT_EQ(gtk_window_get_icon(gtk), shown);
    g_object_unref(shown);

    ASSERT_TRUE(icon_replaced_after(gtk, [&] { return window->set_overlay_icon(std::nullopt).has_value(); }));
    icon = window_icon(*window);
    // With the badge removed the bottom-right corner is the base icon again.
    EXPECT_EQ(icon_pixel(icon, 63, 63), blue);
  });
}

TEST_F(GtkHostE2E, PlacementChangesAndEventsArriveOnTheMainThread) {
  add_page("/plain.html", "<!doctype html><title>plain</title>");
  // Captured before run so the handler can compare each event's thread with this one.
  const auto main_thread = std::this_thread::get_id();
  std::vector<WindowEvent> events;
  bool on_main = true;
  run([&](Host& host) {
    Window* window = open(host, host.local_content_url("/plain.html"));
    ASSERT_NE(window, nullptr);
    window->add_event_handler([&](Window&, const WindowEvent& event) {
      on_main = on_main && std::this_thread::get_id() == main_thread;
      events.push_back(event);
    });
    GtkWidget* widget = GTK_WIDGET(gtk_window_of(*window).gtk_window());
    ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(widget) != FALSE; }));
    const auto moved_to = [&](PhysicalPosition where) {
      return std::ranges::any_of(events, [&](const WindowEvent& e) {
        const auto* moved = std::get_if<WindowMoved>(&e);
        return moved != nullptr && moved->position == where;
      });
    };
    // Each step waits for the event or state it causes, since the window manager answers
    // asynchronously.
    ASSERT_TRUE(window->set_outer_position({100, 80}));
    ASSERT_TRUE(wait_until([&] { return moved_to({100, 80}); }));
    // The position read back agrees with the one the event reported.
    EXPECT_EQ(*window->outer_position(), (PhysicalPosition{100, 80}));

    ASSERT_TRUE(window->set_inner_size({900, 700}));
    ASSERT_TRUE(wait_until([&] {
      return std::ranges::any_of(events, [](const WindowEvent& e) {
        const auto* resized = std::get_if<WindowResized>(&e);
        return resized != nullptr && resized->size == PhysicalSize{900, 700};
      });
    }));

    // Maximise and fullscreen are each asked for, then polled until the window reports the state,
    // and undone the same way.
    ASSERT_TRUE(window->maximize());
    ASSERT_TRUE(wait_until([&] { return window->is_maximized().value_or(false); }));
    ASSERT_TRUE(window->unmaximize());
    ASSERT_TRUE(wait_until([&] { return !window->is_maximized().value_or(true); }));
    ASSERT_TRUE(window->set_fullscreen(true));
    ASSERT_TRUE(wait_until([&] { return window->is_fullscreen().value_or(false); }));
    ASSERT_TRUE(window->set_fullscreen(false));
    ASSERT_TRUE(wait_until([&] { return !window->is_fullscreen().value_or(true); }));
    ASSERT_TRUE(window->minimize());
    ASSERT_TRUE(wait_until([&] { return window->is_minimized().value_or(false); }));
    ASSERT_TRUE(window->unminimize());
    ASSERT_TRUE(window->show());
    ASSERT_TRUE(window->set_focus());
    ASSERT_TRUE(wait_until([&] { return !window->is_minimized().value_or(true); }));
    ASSERT_TRUE(window->set_decorated(false));
    // is_decorated is checked at once, without a wait, unlike the states above.
    EXPECT_FALSE(*window->is_decorated());

    const auto monitors = host.monitors();
    ASSERT_TRUE(monitors);
    // The X session has one 1920 by 1080 screen at the origin, the size the centring check
    // assumes.
    ASSERT_EQ(monitors->size(), 1u);
    EXPECT_EQ(monitors->front().position, (PhysicalPosition{0, 0}));
    EXPECT_EQ(monitors->front().size, (PhysicalSize{1920, 1080}));
  });
  // Checked after run, once every handler call has happened.
  EXPECT_TRUE(on_main);
}

TEST_F(GtkHostE2E, AProfileFolderKeepsCookies) {
  add_page("/plain.html", "<!doctype html><title>plain</title>");
  const auto profile = session->root() / "profile";
  // Looks for the cookie's name in the database and in its write-ahead log, where a recent write
  // may still sit.
  const auto cookie_in_profile = [&] {
    for (const char* name : {"cookies.sqlite", "cookies.sqlite-wal"}) {
      std::ifstream file(profile / name, std::ios::binary);
      const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      if (content.find("corvan_session") != std::string::npos) return true;
    }
    return false;
  };
  run([&](Host& host) {
    auto window = host.create_window(main_window_options());
    ASSERT_TRUE(window);
    WebviewOptions options = webview_options(web->origin() + "/cookie.html");
    // The profile folder is set through the webview's options; this test is the only one here to
    // use it.
    options.data_folder = profile;
    ASSERT_TRUE((*window)->create_webview(std::move(options)));
    // cookie.html sets a cookie lasting a day, then reports.
    ASSERT_TRUE(wait_for_report("cookie-set"));
    // The engine's network process writes the cookie file on its own schedule, and may be ended
    // before it does once the last view is gone: the cookie is looked for while the view lives.
    EXPECT_TRUE(wait_until(cookie_in_profile));
  });
  // What the engine wrote stays in the folder after it has ended.
  EXPECT_TRUE(cookie_in_profile());
  // The cache is placed inside the profile folder too.
  EXPECT_TRUE(std::filesystem::is_directory(profile / "cache"));
}

}  // namespace
}  // namespace corvan::host::e2e

// Starts the X session and the HTTP server before any test, publishes them through the globals,
// and stops them after the run.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  corvan::host::e2e::XSession session;
  if (const auto failure = session.start()) {
    std::fprintf(stderr, "cannot start the X session: %s\n", failure->c_str());
    return 1;
  }
  using corvan::host::e2e::HttpRoute;
  // Routes the tests rely on: /hold for the page that never arrives, /frame.html for the
  // cross-origin attempts, /hop.html moving itself to /hopped.html, and /cookie.html setting the
  // cookie and reporting.
  corvan::host::e2e::LocalHttpServer web({
      {"/version.json", HttpRoute{.content_type = "application/json", .body = R"({"version":"1.0.0"})"}},
      {"/hold", HttpRoute{.hold = true}},
      {"/refused.html", HttpRoute{.body = "<!doctype html><title>refused</title>"}},
      {"/frame.html", HttpRoute{.body = R"HTML(<!doctype html><script>
const attempts = {};
attempts.entry = typeof window.__CORVAN_INVOKE__;
attempts.webkit = typeof window.webkit;
const request = (from) => JSON.stringify({ id: 1, command: 'probe', args: { from } });
try {
  window.webkit.messageHandlers.corvanCommand.postMessage({ request: request('frame-handler'), url: 'corvan-app://localhost/frames.html' });
  attempts.handler = 'posted';
} catch (error) { attempts.handler = 'unreachable'; }
try { parent.__CORVAN_INVOKE__('probe', { from: 'frame-parent' }); attempts.parent = 'called'; }
catch (error) { attempts.parent = 'blocked'; }
try {
  parent.document.dispatchEvent(new CustomEvent('corvan-host:invoke', { detail: request('frame-event') }));
  attempts.event = 'dispatched';
} catch (error) { attempts.event = 'blocked'; }
document.dispatchEvent(new CustomEvent('corvan-host:relay-ready'));
document.dispatchEvent(new CustomEvent('corvan-host:invoke', { detail: request('frame-own-document') }));
parent.postMessage({ frame: 'cross', attempts,
  docStart: window.__docStartCount === undefined ? null : window.__docStartCount }, '*');
</script>)HTML"}},
      {"/hop.html", HttpRoute{.body = "<!doctype html><script>location.href = 'hopped.html';</script>"}},
      {"/hopped.html",
       HttpRoute{.body = "<!doctype html><script>parent.postMessage({ at: 'hopped' }, '*');</script>"}},
      {"/cookie.html",
       HttpRoute{.body = "<!doctype html><script>"
                         "document.cookie = 'corvan_session=kept; max-age=86400; path=/';"
                         "window.__CORVAN_INVOKE__('report', { kind: 'cookie-set' });</script>"}},
  });
  // Every test that loads from web needs the server, so the binary exits with 1 instead.
  if (!web.start()) {
    std::fprintf(stderr, "cannot start the local HTTP server\n");
    return 1;
  }
  corvan::host::e2e::session = &session;
  corvan::host::e2e::web = &web;
  const int status = RUN_ALL_TESTS();
  // Stopped in reverse of their start: the server first, then the X session.
  web.stop();
  session.stop();
  return status;
}
