#include "bridge/host_message.h"

#include <array>
#include <utility>

#include "bridge/badge.h"
#include "bridge/theme_color.h"
#include "lib/main_window_label.h"

namespace corvan::bridge {
namespace {

using json = nlohmann::json;

struct KindName {
  std::string_view name;
  HostMessageKind kind;
};

constexpr std::array<KindName, 7> kKinds = {{
    {"ready", HostMessageKind::ready},
    {"badge", HostMessageKind::badge},
    {"theme", HostMessageKind::theme},
    {"restart", HostMessageKind::restart},
    {"openExternal", HostMessageKind::open_external},
    {"checkForUpdates", HostMessageKind::check_for_updates},
    {"installAppUpdate", HostMessageKind::install_app_update},
}};

// The payload's member, or none when the payload is not an object or lacks it.
const json* member_of(const json& payload, std::string_view name) {
  if (!payload.is_object()) return nullptr;
  const auto found = payload.find(name);
  return found == payload.end() ? nullptr : &*found;
}

void dispatch(const HostMessageServices& services, HostMessageKind kind, const json& payload,
              host::Webview& caller) {
  switch (kind) {
    case HostMessageKind::ready:
      // In this order on every "ready": the flag (its lock released at once), the last update status,
      // then a held sign-in callback.
      services.shell.set_page_ready(true);
      services.updates.resend_update_status();
      services.shell.deliver_auth_callback();
      return;
    case HostMessageKind::badge:
      set_badge_count(caller.window(), badge_count_of(payload));
      return;
    case HostMessageKind::theme:
      if (const auto color = theme_color_of(payload)) apply_theme_color(caller.window(), *color);
      return;
    case HostMessageKind::restart:
      caller.evaluate_script(reload_script);
      return;
    case HostMessageKind::open_external:
      if (const auto url = external_url_of(payload)) services.url_rules.open_external(*url);
      return;
    case HostMessageKind::check_for_updates:
      services.updates.check_for_updates(true);
      return;
    case HostMessageKind::install_app_update:
      services.updates.install_app_update();
      return;
  }
}

}  // namespace

Result<HostMessage> decode_host_message(const json& args) {
  if (!args.is_object()) return fail("invalid args for command host_message: expected an object");
  const auto kind = args.find("kind");
  if (kind == args.end()) return fail("invalid args for command host_message: missing key `kind`");
  if (!kind->is_string()) return fail("invalid args for command host_message: `kind` must be a string");
  const auto payload = args.find("payload");
  if (payload == args.end()) return fail("invalid args for command host_message: missing key `payload`");
  return HostMessage{.kind = kind->get<std::string>(), .payload = *payload};
}

std::optional<HostMessageKind> host_message_kind(std::string_view kind) {
  for (const auto& entry : kKinds) {
    if (entry.name == kind) return entry.kind;
  }
  return std::nullopt;
}

std::uint64_t badge_count_of(const json& payload) {
  const json* count = member_of(payload, "count");
  if (count == nullptr) return 0;
  // The reader stores non-negative integers as unsigned and negative ones as signed; values built in
  // code may be signed and non-negative. Floating point (a fraction, an exponent, or beyond 2^64 - 1)
  // is never an integer here, even when its value is whole.
  if (count->is_number_unsigned()) return count->get<std::uint64_t>();
  if (count->is_number_integer()) {
    const auto value = count->get<std::int64_t>();
    return value < 0 ? 0 : static_cast<std::uint64_t>(value);
  }
  return 0;
}

std::optional<std::string> theme_color_of(const json& payload) {
  const json* color = member_of(payload, "color");
  if (color == nullptr || !color->is_string()) return std::nullopt;
  return color->get<std::string>();
}

std::optional<url::Url> external_url_of(const json& payload) {
  const json* text = member_of(payload, "url");
  if (text == nullptr || !text->is_string()) return std::nullopt;
  auto parsed = url::parse(text->get_ref<const std::string&>());
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

bool is_trusted_caller(host::Webview& caller, const config::UrlRules& url_rules) {
  if (caller.window().label() != main_window_label) return false;
  const auto current = caller.url();
  if (!current) return false;
  const auto parsed = url::parse(*current);
  return parsed && url_rules.is_app_origin(*parsed);
}

Result<json> handle_host_message(const HostMessageServices& services, const json& args,
                                 host::Webview& caller) {
  auto message = TRY(decode_host_message(args));
  if (!is_trusted_caller(caller, services.url_rules)) return json(nullptr);
  if (const auto kind = host_message_kind(message.kind)) dispatch(services, *kind, message.payload, caller);
  return json(nullptr);
}

host::CommandHandler host_message_handler(HostMessageServices services) {
  return [services](const host::CommandCall& call, host::Webview& caller) -> Result<json> {
    return handle_host_message(services, call.args, caller);
  };
}

}  // namespace corvan::bridge
