// Sign-in callbacks: the deep link corvan://auth/callback?code=...&state=... that the system browser
// hands back after the user signed in with the web application's provider.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace corvan::bridge {

struct AuthCallback {
  std::string code;
  std::string state;

  // The event detail: {"code":...,"state":...} (code first, which is also ascending key order).
  nlohmann::json to_json() const { return {{"code", code}, {"state", state}}; }
  friend bool operator==(const AuthCallback&, const AuthCallback&) = default;
};

// The values are opaque tokens of the provider; anything outside 16..128 bytes of [A-Za-z0-9_-] is
// refused, so nothing the page receives can carry markup, quotes or control characters.
bool is_valid_auth_value(std::string_view value);

// The callback carried by the URL, or none when the URL is not one: the scheme must be "corvan", the
// host "auth" and the path "/callback", each compared exactly as parsed (so "AUTH" or "/callback/" do
// not match); the query is read as form-encoded pairs, the first "code" and the first "state" taken,
// and both must be valid values.
std::optional<AuthCallback> parse_auth_callback(const url::Url& url);

}  // namespace corvan::bridge
