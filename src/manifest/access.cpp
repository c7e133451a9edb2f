#include "manifest/access.h"

#include <algorithm>

#include "manifest/label_glob.h"

namespace corvan::manifest {
namespace {

bool any_glob_matches(const std::vector<std::string>& patterns, std::string_view label) {
  return std::ranges::any_of(
      patterns, [label](const std::string& pattern) { return label_glob_matches(pattern, label); });
}

Result<CommandGrant> compile_grant(const GrantRecord& record) {
  CommandGrant grant;
  grant.context = record.context;
  grant.windows.assign(record.windows.begin(), record.windows.end());
  grant.webviews.assign(record.webviews.begin(), record.webviews.end());
  if (record.context == GrantContext::remote) {
    auto pattern = TRY(compile_grant_pattern(record.url_pattern));
    grant.url_pattern_text = record.url_pattern;
    grant.url = std::move(pattern);
  }
  return grant;
}

}  // namespace

PageOrigin page_origin(const host::LocalContentOrigin& local_content, const url::Url& page_url) {
  if (!local_content.scheme.empty() && page_url.scheme() == local_content.scheme) return LocalPage{};
  if (!local_content.host.empty() && page_url.hostname() == local_content.host &&
      (page_url.scheme() == "http" || page_url.scheme() == "https")) {
    return LocalPage{};
  }
  return RemotePage{page_url};
}

Result<url::UrlPattern> compile_grant_pattern(std::string_view pattern) {
  auto init = url::parse_constructor_string(pattern);
  if (!init) return fail("invalid URL pattern " + std::string(pattern) + ": " + init.error().message);
  const auto absent_or_empty = [](const std::optional<std::string>& component) {
    return !component || component->empty();
  };
  if (absent_or_empty(init->search)) init->search = "*";
  if (absent_or_empty(init->hash)) init->hash = "*";
  if (absent_or_empty(init->pathname) || *init->pathname == "/") init->pathname = "*";
  // An empty port pattern matches exactly the URLs whose port is the scheme's default.
  if (!init->port) init->port = "";
  auto compiled = url::UrlPattern::compile(*init);
  if (!compiled) return fail("invalid URL pattern " + std::string(pattern) + ": " + compiled.error().message);
  return std::move(*compiled);
}

bool CommandGrant::matches(std::string_view window_label, std::string_view webview_label,
                           const PageOrigin& origin) const {
  if (!any_glob_matches(windows, window_label) && !any_glob_matches(webviews, webview_label)) return false;
  if (context == GrantContext::local) return std::holds_alternative<LocalPage>(origin);
  const auto* remote = std::get_if<RemotePage>(&origin);
  return remote != nullptr && url && url->test(remote->url);
}

std::string access_refusal(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

Result<AccessTable> AccessTable::build(const GrantRecords& records) {
  AccessTable table;
  const auto add_all = [](std::span<const GrantRecord> source, GrantMap& target) -> Result<void> {
    for (const GrantRecord& record : source) {
      auto grant = TRY(compile_grant(record));
      target[std::string(record.command)].push_back(std::move(grant));
    }
    return {};
  };
  TRY(add_all(records.grants, table.grants_));
  TRY(add_all(records.denials, table.denials_));
  return table;
}

std::span<const CommandGrant> AccessTable::find(const GrantMap& map, std::string_view command) {
  const auto found = map.find(command);
  if (found == map.end()) return {};
  return found->second;
}

const CommandGrant* AccessTable::resolve_access(std::string_view command, std::string_view window_label,
                                                std::string_view webview_label,
                                                const PageOrigin& origin) const {
  for (const CommandGrant& denial : denials(command)) {
    if (denial.matches(window_label, webview_label, origin)) return nullptr;
  }
  for (const CommandGrant& grant : grants(command)) {
    if (grant.matches(window_label, webview_label, origin)) return &grant;
  }
  return nullptr;
}

Result<std::reference_wrapper<const CommandGrant>> AccessTable::check_access(std::string_view command,
                                                                             std::string_view window_label,
                                                                             std::string_view webview_label,
                                                                             const PageOrigin& origin) const {
  const CommandGrant* grant = resolve_access(command, window_label, webview_label, origin);
  if (grant == nullptr) return fail(access_refusal(command));
  return std::cref(*grant);
}

std::span<const CommandGrant> AccessTable::grants(std::string_view command) const {
  return find(grants_, command);
}

std::span<const CommandGrant> AccessTable::denials(std::string_view command) const {
  return find(denials_, command);
}

std::vector<std::string_view> AccessTable::granted_commands() const {
  std::vector<std::string_view> commands;
  for (const auto& [command, list] : grants_) commands.push_back(command);
  return commands;
}

}  // namespace corvan::manifest
