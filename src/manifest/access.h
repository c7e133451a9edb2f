// The access table: which page, in which window, may call which command of the shell. Built once from
// the grants resolved at build time; read-only afterwards and safe to share between threads.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "manifest/grant_records.h"
#include "platform/host.h"
#include "support/error.h"
#include "url/url.h"
#include "url/url_pattern.h"

namespace corvan::manifest {

// Where the calling page comes from: the shell's own local content, or a remote page with its full URL.
struct LocalPage {};
struct RemotePage {
  url::Url url;
};
using PageOrigin = std::variant<LocalPage, RemotePage>;

// Local when the page URL lies on the host's local content origin (its custom scheme, or its reserved
// host name over http or https); remote with the URL otherwise.
PageOrigin page_origin(const host::LocalContentOrigin& local_content, const url::Url& page_url);

// Compiles a remote grant's URL pattern the way grants read them: an absent or empty search, hash or
// pathname (or a pathname of "/") matches anything, and a pattern without a port matches only the
// scheme's default port.
Result<url::UrlPattern> compile_grant_pattern(std::string_view pattern);

struct CommandGrant {
  GrantContext context = GrantContext::local;
  std::string url_pattern_text;        // as written in the grant; "" for local grants
  std::optional<url::UrlPattern> url;  // compiled; remote grants only
  std::vector<std::string> windows;    // label globs
  std::vector<std::string> webviews;   // label globs

  // The calling window or the calling webview is covered by a label glob, and the page's origin fits
  // the context (a remote page's URL must match the pattern).
  bool matches(std::string_view window_label, std::string_view webview_label, const PageOrigin& origin) const;
};

// "Command <name> not allowed by ACL": what a refused call fails with.
std::string access_refusal(std::string_view command);

class AccessTable {
 public:
  // Compiles every URL pattern once; a pattern that does not compile is an error.
  static Result<AccessTable> build(const GrantRecords& records = generated::resolved_access);

  // The grant that admits the call, or none: refused when a denial matches, when the command has no
  // grants, or when none of them matches.
  const CommandGrant* resolve_access(std::string_view command, std::string_view window_label,
                                     std::string_view webview_label, const PageOrigin& origin) const;

  // The same decision as a result whose error is the refusal text.
  Result<std::reference_wrapper<const CommandGrant>> check_access(std::string_view command,
                                                                  std::string_view window_label,
                                                                  std::string_view webview_label,
                                                                  const PageOrigin& origin) const;

  std::span<const CommandGrant> grants(std::string_view command) const;
  std::span<const CommandGrant> denials(std::string_view command) const;
  std::vector<std::string_view> granted_commands() const;

 private:
  using GrantMap = std::map<std::string, std::vector<CommandGrant>, std::less<>>;
  static std::span<const CommandGrant> find(const GrantMap& map, std::string_view command);

  GrantMap grants_;
  GrantMap denials_;
};

}  // namespace corvan::manifest
