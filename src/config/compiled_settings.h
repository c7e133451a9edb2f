// The web origin settings compiled into this build (CORVAN_WEB_BASE, CORVAN_DEFAULT_ORIGIN) and the
// objects built from them. Nothing is read at run time.
#pragma once

#include <string_view>

#include "config/url_rules.h"
#include "config/web_origin.h"
#include "platform/host.h"
#include "support/error.h"
#include "url/url.h"

namespace corvan::config {

// CORVAN_DEFAULT_ORIGIN as configured.
std::string_view compiled_default_origin_text();

// CORVAN_WEB_BASE as configured, or the default origin when the setting is empty.
std::string_view compiled_web_base_text();

// The parsed web base. The text is a build constant, so this fails at every call or at none; the
// caller treats the error ("CORVAN_WEB_BASE must be an absolute URL: ...") as fatal.
Result<url::Url> web_base();

// The WebOrigin and UrlRules of this build.
Result<WebOrigin> compiled_web_origin();
Result<UrlRules> compiled_url_rules(host::LocalContentOrigin local_content, host::SystemOpener& opener);

}  // namespace corvan::config
