#include "platform/common/command_message.h"

#include <utility>

#include "platform/common/new_window_scheme.h"
#include "support/json.h"
#include "support/text.h"

namespace corvan::host {

namespace {

std::optional<std::uint64_t> call_id(const nlohmann::json& message) {
  const auto id = message.find("id");
  if (id == message.end()) return std::nullopt;
  if (id->is_number_unsigned()) {
    const auto value = id->get<std::uint64_t>();
    if (value <= max_command_id) return value;
    return std::nullopt;
  }
  // A script's numbers are doubles: 3.0 is the call 3, 3.5 is no call id.
  if (id->is_number_float()) {
    const double value = id->get<double>();
    if (value >= 0 && value <= static_cast<double>(max_command_id) &&
        value == static_cast<double>(static_cast<std::uint64_t>(value)))
      return static_cast<std::uint64_t>(value);
  }
  return std::nullopt;  // negative integers, strings and the rest
}

}  // namespace

std::optional<CommandMessage> parse_command_message(std::string_view text) {
  auto parsed = parse_json(
      text, JsonReadOptions{.reject_duplicate_members = true, .max_depth = max_command_request_depth});
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto id = call_id(*parsed);
  if (!id) return std::nullopt;
  return CommandMessage{.id = *id, .request = command_request_from(std::move(*parsed))};
}

std::string command_reply(std::uint64_t id, const Result<nlohmann::json>& result) {
  nlohmann::json reply{{"id", id}, {"ok", result.has_value()}};
  if (result) {
    reply["value"] = *result;
  } else {
    reply["error"] = result.error().message;
  }
  return canonical_json(reply);
}

std::optional<std::string> origin_text(std::string_view url) {
  const auto scheme = url_scheme(url);
  if (!scheme) return std::nullopt;
  std::string_view rest = url.substr(scheme->size() + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty()) return std::nullopt;
  std::string origin = *scheme + "://";
  for (const char c : authority) origin.push_back(text::ascii_lower(c));
  return origin;
}

bool is_from_shown_origin(std::string_view source, std::string_view document_url) {
  const auto shown = origin_text(document_url);
  return shown.has_value() && origin_text(source) == shown;
}

bool is_download_from_shown_origin(std::string_view url, std::string_view document_url) {
  if (url_scheme(url) == "blob") url.remove_prefix(std::string_view("blob:").size());
  return is_from_shown_origin(url, document_url);
}

}  // namespace corvan::host
