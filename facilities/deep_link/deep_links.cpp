#include "deep_link/deep_links.h"

#include <algorithm>
#include <utility>

#include "support/json.h"
#include "support/text.h"

namespace corvan::deep_link {
std::vector<std::string> registered_schemes(const nlohmann::json& settings) {
  std::vector<std::string> schemes;
  if (!settings.is_object()) return schemes;
  const auto desktop = settings.find("desktop");
  if (desktop == settings.end() || !desktop->is_object()) return schemes;
  const auto list = desktop->find("schemes");
  if (list == desktop->end() || !list->is_array()) return schemes;
  for (const auto& scheme : *list) {
    if (scheme.is_string()) schemes.push_back(text::ascii_lower(scheme.get<std::string>()));
  }
  return schemes;
}

std::string announcement_payload(std::span<const url::Url> urls) {
  nlohmann::json texts = nlohmann::json::array();
  for (const url::Url& url : urls) texts.push_back(std::string(url.href()));
  return canonical_json(texts);
}

std::optional<std::vector<url::Url>> urls_from_announcement(std::string_view payload) {
  const auto parsed = parse_json(payload);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<url::Url> urls;
  for (const auto& element : *parsed) {
    if (!element.is_string()) return std::nullopt;
    auto url = url::parse(element.get_ref<const std::string&>());
    if (!url) return std::nullopt;
    urls.push_back(std::move(*url));
  }
  return urls;
}

DeepLinks::DeepLinks(std::vector<std::string> schemes) : schemes_(std::move(schemes)) {}

void DeepLinks::deep_link_from_args(std::span<const std::string> args) {
  if (args.size() != 2) return;
  auto url = url::parse(args[1]);
  if (!url) return;
  if (std::ranges::find(schemes_, url->scheme()) == schemes_.end()) return;
  const std::vector<url::Url> urls{std::move(*url)};
  {
    const std::lock_guard lock(current_mutex_);
    current_urls_ = urls;
  }
  announce(urls);
}

std::vector<url::Url> DeepLinks::current_urls() const {
  const std::lock_guard lock(current_mutex_);
  return current_urls_;
}

void DeepLinks::listen(Listener listener) {
  if (listener) listeners_.push_back(std::move(listener));
}

void DeepLinks::announce(std::span<const url::Url> urls) const {
  const std::string payload = announcement_payload(urls);
  for (const Listener& listener : listeners_) listener(payload);
}

void set_up_deep_links(DeepLinks& deep_links, std::function<void(const url::Url&)> deliver,
                       const std::function<void()>& register_schemes) {
  deep_links.listen([deliver](std::string_view payload) {
    const auto urls = urls_from_announcement(payload);
    if (!urls) return;
    for (const url::Url& url : *urls) deliver(url);
  });
  for (const url::Url& url : deep_links.current_urls()) deliver(url);
  if (register_schemes) register_schemes();
}

}  // namespace corvan::deep_link
