#include "config/compiled_settings.h"

#include <utility>

#include "config/compiled_settings_values.h"

namespace corvan::config {

std::string_view compiled_default_origin_text() {
  return compiled::default_origin_setting;
}

std::string_view compiled_web_base_text() {
  return compiled::web_base_setting.empty() ? compiled::default_origin_setting : compiled::web_base_setting;
}

Result<url::Url> web_base() {
  return parse_web_base(compiled_web_base_text());
}

Result<WebOrigin> compiled_web_origin() {
  return WebOrigin::create(compiled_web_base_text(), compiled_default_origin_text());
}

Result<UrlRules> compiled_url_rules(host::LocalContentOrigin local_content, host::SystemOpener& opener) {
  auto origin = TRY(compiled_web_origin());
  return UrlRules(std::move(origin), std::move(local_content), opener);
}

}  // namespace corvan::config
