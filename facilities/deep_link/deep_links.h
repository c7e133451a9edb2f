// Deep links: URLs of the program's own schemes that come with a start, either this process's own or
// one forwarded by a second start. The facility keeps the URLs of the latest deep link (the current
// URL list) and announces each new one to its listeners as a JSON array of URL texts.
//
// Threads: the current URL list has its own lock and may be read from any thread. Listening and
// announcing belong to the main thread.
#pragma once

#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.h"

namespace corvan::deep_link {

// The registered schemes from the facility's settings ({"desktop": {"schemes": [...]}}), lower case, in
// order. Settings of another shape give no scheme.
std::vector<std::string> registered_schemes(const nlohmann::json& settings);

// The announcement's payload: a JSON array of the URLs' texts, in order.
std::string announcement_payload(std::span<const url::Url> urls);

// The URLs of a payload, or none when it is not a JSON array of absolute URL texts.
std::optional<std::vector<url::Url>> urls_from_announcement(std::string_view payload);

class DeepLinks {
 public:
  using Listener = std::function<void(std::string_view payload)>;

  explicit DeepLinks(std::vector<std::string> schemes);
  DeepLinks(const DeepLinks&) = delete;
  DeepLinks& operator=(const DeepLinks&) = delete;

  const std::vector<std::string>& schemes() const { return schemes_; }

  // The argument test, for an argument list with the program path first. Exactly two elements, the
  // second an absolute URL whose parsed scheme is registered: that URL replaces the current URL list
  // and is announced. Anything else changes nothing.
  void deep_link_from_args(std::span<const std::string> args);

  // The current URL list: empty until a deep link arrived.
  std::vector<url::Url> current_urls() const;

  // Adds a listener for the announcements that follow; earlier ones are not repeated.
  void listen(Listener listener);

 private:
  void announce(std::span<const url::Url> urls) const;

  const std::vector<std::string> schemes_;
  mutable std::mutex current_mutex_;
  std::vector<url::Url> current_urls_;
  std::vector<Listener> listeners_;
};

// The setup-hook step, after the main window exists: a listener that delivers every URL of each later
// announcement (a payload that is not an array of URLs is ignored as a whole), then the delivery of
// the current URL list (so a URL that came with this start is delivered once, here), then the
// registration of the schemes.
void set_up_deep_links(DeepLinks& deep_links, std::function<void(const url::Url&)> deliver,
                       const std::function<void()>& register_schemes);

}  // namespace corvan::deep_link
