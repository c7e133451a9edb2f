#include "bridge/auth_callback.h"

#include <algorithm>

#include "bridge/form_urlencoded.h"

namespace corvan::bridge {
namespace {

constexpr std::string_view kScheme = "corvan";
constexpr std::string_view kHost = "auth";
constexpr std::string_view kPath = "/callback";
constexpr std::size_t kMinValueBytes = 16;
constexpr std::size_t kMaxValueBytes = 128;

bool is_token_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

bool is_valid_auth_value(std::string_view value) {
  return value.size() >= kMinValueBytes && value.size() <= kMaxValueBytes &&
         std::ranges::all_of(value, is_token_byte);
}

std::optional<AuthCallback> parse_auth_callback(const url::Url& url) {
  if (url.scheme() != kScheme || url.hostname() != kHost || url.pathname() != kPath) return std::nullopt;
  std::optional<std::string> code;
  std::optional<std::string> state;
  for (auto& [name, value] : parse_form_urlencoded(url.query().value_or(std::string_view{}))) {
    if (name == "code" && !code) code = std::move(value);
    if (name == "state" && !state) state = std::move(value);
  }
  if (!code || !state || !is_valid_auth_value(*code) || !is_valid_auth_value(*state)) return std::nullopt;
  return AuthCallback{std::move(*code), std::move(*state)};
}

}  // namespace corvan::bridge
