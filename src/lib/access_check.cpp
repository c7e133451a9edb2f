#include "lib/access_check.h"

#include <utility>

#include "url/url.h"

namespace corvan::app {

Result<void> check_command_access(const manifest::AccessTable& access,
                                  const host::LocalContentOrigin& local_content,
                                  const host::CommandCall& call) {
  auto page_url = url::parse(call.page_url);
  if (!page_url) return fail(manifest::access_refusal(call.command));
  const manifest::PageOrigin origin = manifest::page_origin(local_content, *page_url);
  TRY(access.check_access(call.command, call.window_label, call.webview_label, origin));
  return {};
}

host::AccessCheck command_access_check(const manifest::AccessTable& access,
                                       host::LocalContentOrigin local_content) {
  return [&access, local_content = std::move(local_content)](const host::CommandCall& call) {
    return check_command_access(access, local_content, call);
  };
}

}  // namespace corvan::app
