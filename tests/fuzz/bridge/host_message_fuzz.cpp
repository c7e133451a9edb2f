// Outside input into the page integration: arbitrary bytes as host_message arguments (decoded, checked
// against the calling page and dispatched on the fake host), as the calling page's URL, as a deep link
// taken for a sign-in callback, and as a theme colour. Nothing may crash, every invocation whose
// arguments decode resolves with null, and the page only ever receives the shell's own scripts.
//
// Input: the first byte picks the mode, the rest is the text.
//   0  arguments JSON from a trusted page
//   1  "<page URL>\n<arguments JSON>"
//   2  a deep link
//   3  a theme colour text
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "bridge/host_message.h"
#include "bridge/page_event.h"
#include "bridge/shell.h"
#include "bridge/theme_color.h"
#include "host_message_world.h"
#include "platform/fake/fake_host.h"
#include "support/json.h"

namespace {

using corvan::bridge::host_message_command;
using nlohmann::json;
using World = corvan::bridge::testing::HostMessageWorld;

constexpr std::string_view kAppPage = World::kPage;

void check(bool condition) {
  if (!condition) std::abort();
}

// One shell for the whole run, as in the program: state carries over from input to input.
World& world() {
  static World instance;
  check(instance.ready);
  return instance;
}

// The arguments as the host would hand them over; text that is no JSON (invalid UTF-8 included) still
// reaches the dispatch as the kind and the payload.
json arguments_from(std::string_view text) {
  auto parsed = corvan::parse_json(text, {.reject_duplicate_members = true, .max_depth = 64});
  if (parsed) return *parsed;
  return json{{"kind", std::string(text)}, {"payload", std::string(text)}};
}

void invoke(World& w, std::string_view args_text) {
  const json args = arguments_from(args_text);
  const bool decodes = corvan::bridge::decode_host_message(args).has_value();
  const auto reply = w.webview->invoke(host_message_command, args);
  check(reply.has_value() == decodes);
  if (reply) check(reply->is_null());
}

// Every script the page got is an event or the reload; then the records are cleared for the next input.
void check_and_reset(World& w) {
  w.host.run_until_idle();
  for (const std::string& script : w.webview->evaluated_scripts()) {
    check(script == corvan::bridge::reload_script ||
          (script.starts_with("window.dispatchEvent(new CustomEvent(\"corvanhost:") &&
           script.ends_with(" }));")));
  }
  for (const auto& overlay : w.main->overlay_icon_calls()) {
    if (overlay) check(overlay->width == 32 && overlay->height == 32 && overlay->rgba.size() == 32 * 32 * 4);
  }
  w.webview->clear_calls();
  w.main->clear_calls();
  w.host.opener().clear();
  w.webview->set_url(kAppPage);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  World& w = world();
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      invoke(w, text);
      break;
    case 1: {
      const std::size_t newline = text.find('\n');
      w.webview->set_url(text.substr(0, newline));
      invoke(w, newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1));
      break;
    }
    case 2:
      if (const auto link = corvan::url::parse(text)) {
        const bool before = corvan::bridge::parse_auth_callback(*link).has_value();
        w.shell.accept_auth_callback(*link);
        // An accepted callback is either held or, on a ready page, already delivered.
        if (before && !w.shell.page_ready()) check(w.shell.pending_auth_callback().has_value());
      }
      break;
    case 3:
      corvan::bridge::apply_theme_color(*w.main, text);
      invoke(w, json{{"kind", "theme"}, {"payload", {{"color", std::string(text)}}}}.dump(
                    -1, ' ', false, json::error_handler_t::replace));
      break;
  }
  check_and_reset(w);
  return 0;
}
