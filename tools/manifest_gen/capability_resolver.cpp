#include "manifest_gen/capability_resolver.h"

#include <algorithm>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "manifest_gen/cpp_source.h"
#include "support/text.h"
#include "support/try.h"

namespace corvan::manifest_gen {
namespace {

using manifest::GrantContext;
using nlohmann::json;

constexpr std::string_view kOriginPlaceholder = "${DEFAULT_ORIGIN}";
constexpr std::string_view kWwwOriginPlaceholder = "${DEFAULT_ORIGIN_WWW}";

Result<json> parse_object(std::string_view text, std::string_view what) {
  json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return fail(std::string(what) + " is not valid JSON");
  if (!value.is_object()) return fail(std::string(what) + " must be a JSON object");
  return value;
}

// Unknown members are refused, so a misspelt key cannot silently widen or narrow a grant.
Result<void> only_members(const json& object, std::initializer_list<std::string_view> allowed,
                          std::string_view where) {
  for (const auto& [key, value] : object.items()) {
    if (std::ranges::find(allowed, key) == allowed.end()) {
      return fail(std::string(where) + ": unknown member \"" + key + "\"");
    }
  }
  return {};
}

Result<std::string> string_member(const json& object, const char* key, std::string_view where) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string() || found->get_ref<const std::string&>().empty()) {
    return fail(std::string(where) + ": \"" + key + "\" must be a non-empty string");
  }
  return found->get<std::string>();
}

Result<std::vector<std::string>> string_list(const json& value, std::string_view where) {
  std::vector<std::string> list;
  if (!value.is_array()) return fail(std::string(where) + " must be a list of strings");
  for (const json& item : value) {
    if (!item.is_string() || item.get_ref<const std::string&>().empty()) {
      return fail(std::string(where) + " must be a list of non-empty strings");
    }
    list.push_back(item.get<std::string>());
  }
  return list;
}

// An absent member is an empty list.
Result<std::vector<std::string>> string_list_member(const json& object, const char* key,
                                                    std::string_view where) {
  const auto found = object.find(key);
  if (found == object.end()) return std::vector<std::string>{};
  return string_list(*found, std::string(where) + ": \"" + key + "\"");
}

bool is_identifier(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

bool is_command_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == ':' || c == '|';
  });
}

Result<Permission> read_permission(const json& value, const std::string& where) {
  if (!value.is_object()) return fail(where + " must be an object");
  TRY(only_members(value, {"description", "allow", "deny"}, where));
  Permission permission;
  auto allow = TRY(string_list_member(value, "allow", where));
  auto deny = TRY(string_list_member(value, "deny", where));
  permission.allow = std::move(allow);
  permission.deny = std::move(deny);
  for (const auto* list : {&permission.allow, &permission.deny}) {
    for (const std::string& command : *list) {
      if (!is_command_name(command)) return fail(where + ": bad command name \"" + command + "\"");
    }
  }
  if (permission.allow.empty() && permission.deny.empty()) return fail(where + " neither allows nor denies");
  return permission;
}

Result<PermissionSection> read_section_object(const json& object) {
  TRY(only_members(object, {"section", "description", "permissions", "sets", "default"},
                   "permission section"));
  PermissionSection section;
  auto name = TRY(string_member(object, "section", "permission section"));
  if (!is_identifier(name)) return fail("bad permission section name \"" + name + "\"");
  section.name = std::move(name);
  const std::string where = "section " + section.name;

  const auto permissions = object.find("permissions");
  if (permissions == object.end() || !permissions->is_object()) {
    return fail(where + ": \"permissions\" must be an object");
  }
  for (const auto& [id, value] : permissions->items()) {
    if (!is_identifier(id) || id == "default")
      return fail(where + ": bad permission identifier \"" + id + "\"");
    auto permission = TRY(read_permission(value, where + " permission " + id));
    section.permissions.emplace(id, std::move(permission));
  }

  const auto names_permissions = [&](const std::vector<std::string>& members,
                                     const std::string& set_where) -> Result<void> {
    for (const std::string& member : members) {
      if (!section.permissions.contains(member))
        return fail(set_where + ": no permission \"" + member + "\"");
    }
    return {};
  };
  if (const auto sets = object.find("sets"); sets != object.end()) {
    if (!sets->is_object()) return fail(where + ": \"sets\" must be an object");
    for (const auto& [id, value] : sets->items()) {
      const std::string set_where = where + " set " + id;
      if (!is_identifier(id) || id == "default" || section.permissions.contains(id)) {
        return fail(set_where + ": bad or duplicate name");
      }
      auto members = TRY(string_list(value, set_where));
      TRY(names_permissions(members, set_where));
      section.sets.emplace(id, std::move(members));
    }
  }
  if (object.contains("default")) {
    auto members = TRY(string_list_member(object, "default", where + " default"));
    TRY(names_permissions(members, where + " default"));
    section.default_set = std::move(members);
    section.has_default = true;
  }
  return section;
}

Result<Capability> read_capability_object(const json& object) {
  TRY(only_members(object,
                   {"identifier", "description", "context", "urls", "windows", "webviews", "permissions"},
                   "capability"));
  Capability capability;
  auto identifier = TRY(string_member(object, "identifier", "capability"));
  if (!is_identifier(identifier)) return fail("bad capability identifier \"" + identifier + "\"");
  capability.identifier = std::move(identifier);
  const std::string where = "capability " + capability.identifier;

  auto context = TRY(string_member(object, "context", where));
  if (context == "local") {
    capability.context = GrantContext::local;
  } else if (context == "remote") {
    capability.context = GrantContext::remote;
  } else {
    return fail(where + ": \"context\" must be \"local\" or \"remote\"");
  }
  auto urls = string_list_member(object, "urls", where);
  auto windows = string_list_member(object, "windows", where);
  auto webviews = string_list_member(object, "webviews", where);
  auto permissions = string_list_member(object, "permissions", where);
  for (const auto* list : {&urls, &windows, &webviews, &permissions}) {
    if (!*list) return std::unexpected(list->error());
  }
  capability.urls = std::move(*urls);
  capability.windows = std::move(*windows);
  capability.webviews = std::move(*webviews);
  capability.permissions = std::move(*permissions);
  if (capability.context == GrantContext::local && !capability.urls.empty()) {
    return fail(where + ": a local capability names no URLs");
  }
  if (capability.context == GrantContext::remote && capability.urls.empty()) {
    return fail(where + ": a remote capability needs at least one URL");
  }
  if (capability.windows.empty() && capability.webviews.empty()) {
    return fail(where + ": names no window and no webview");
  }
  if (capability.permissions.empty()) return fail(where + ": grants no permission");
  return capability;
}

bool is_ip_address(std::string_view host) {
  if (host.starts_with('[')) return true;
  return std::ranges::all_of(host, [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// The permissions a reference stands for: one permission, a set, or the section's default set.
Result<std::vector<const Permission*>> permissions_for(std::span<const PermissionSection> sections,
                                                       std::string_view reference, std::string_view where) {
  const std::size_t colon = reference.find(':');
  if (colon == std::string_view::npos) {
    return fail(std::string(where) + ": permission \"" + std::string(reference) +
                "\" needs a section prefix");
  }
  const std::string_view section_name = reference.substr(0, colon);
  const std::string name(reference.substr(colon + 1));
  const auto section = std::ranges::find(sections, section_name, &PermissionSection::name);
  if (section == sections.end()) {
    return fail(std::string(where) + ": no permission section \"" + std::string(section_name) + "\"");
  }
  std::vector<std::string> ids;
  if (section->permissions.contains(name)) {
    ids.push_back(name);
  } else if (const auto set = section->sets.find(name); set != section->sets.end()) {
    ids = set->second;
  } else if (name == "default" && section->has_default) {
    ids = section->default_set;
  } else {
    return fail(std::string(where) + ": no permission \"" + std::string(reference) + "\"");
  }
  std::vector<const Permission*> permissions;
  for (const std::string& id : ids) permissions.push_back(&section->permissions.at(id));
  return permissions;
}

// The capability's URLs with the origin placeholders replaced; a URL that names the www. form of an IP
// address origin is left out, since no page can have such a host.
Result<std::vector<std::string>> substituted_urls(const Capability& capability,
                                                  const DefaultOriginForms& origin) {
  std::vector<std::string> urls;
  for (std::string url : capability.urls) {
    bool skip = false;
    for (std::size_t at = url.find("${"); at != std::string::npos; at = url.find("${", at)) {
      const std::string_view rest = std::string_view(url).substr(at);
      if (rest.starts_with(kWwwOriginPlaceholder)) {
        if (!origin.www_origin) {
          skip = true;
          break;
        }
        url.replace(at, kWwwOriginPlaceholder.size(), *origin.www_origin);
        at += origin.www_origin->size();
      } else if (rest.starts_with(kOriginPlaceholder)) {
        url.replace(at, kOriginPlaceholder.size(), origin.origin);
        at += origin.origin.size();
      } else {
        return fail("capability " + capability.identifier + ": unknown placeholder in \"" + url + "\"");
      }
    }
    if (!skip) urls.push_back(std::move(url));
  }
  return urls;
}

void add_unique(std::vector<ResolvedGrant>& list, ResolvedGrant grant) {
  if (std::ranges::find(list, grant) == list.end()) list.push_back(std::move(grant));
}

std::string_view context_name(GrantContext context) {
  return context == GrantContext::local ? "GrantContext::local" : "GrantContext::remote";
}

std::string label_array(std::ostringstream& out, const std::string& name,
                        const std::vector<std::string>& labels) {
  if (labels.empty()) return "{}";
  out << "constexpr std::string_view " << name << "[] = {";
  for (std::size_t i = 0; i < labels.size(); ++i) out << (i == 0 ? "" : ", ") << cpp_string_view(labels[i]);
  out << "};\n";
  return name;
}

std::string records_array(std::ostringstream& out, const std::string& name,
                          const std::vector<ResolvedGrant>& records) {
  if (records.empty()) return "{}";
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const ResolvedGrant& record = records[i];
    const std::string windows = label_array(out, name + "Windows" + std::to_string(i), record.windows);
    const std::string webviews = label_array(out, name + "Webviews" + std::to_string(i), record.webviews);
    rows.push_back("    // capability " + record.capability + "\n    {" + cpp_string_view(record.command) +
                   ", " + std::string(context_name(record.context)) + ", " +
                   cpp_string_view(record.url_pattern) + ", " + windows + ", " + webviews + "},\n");
  }
  out << "constexpr GrantRecord " << name << "[] = {\n";
  for (const std::string& row : rows) out << row;
  out << "};\n";
  return name;
}

}  // namespace

Result<DefaultOriginForms> default_origin_forms(std::string_view text) {
  std::string origin = corvan::text::ascii_lower(text);
  if (origin.ends_with('/')) origin.pop_back();
  const std::size_t scheme_end = origin.find("://");
  if (scheme_end == std::string::npos || scheme_end == 0)
    return fail("default origin needs a scheme: " + origin);
  const std::string authority = origin.substr(scheme_end + 3);
  if (authority.empty() || authority.find_first_of("/?#@ ") != std::string::npos) {
    return fail("default origin must be scheme://host[:port]: " + origin);
  }
  const std::size_t port = authority.rfind(':');
  const bool has_port = port != std::string::npos && authority.find(']', port) == std::string::npos;
  const std::string host = has_port ? authority.substr(0, port) : authority;
  if (host.empty()) return fail("default origin has no host: " + origin);
  DefaultOriginForms forms{origin, std::nullopt};
  if (!is_ip_address(host)) forms.www_origin = origin.substr(0, scheme_end + 3) + "www." + authority;
  return forms;
}

Result<PermissionSection> read_permission_section(std::string_view json_text) {
  try {
    auto object = TRY(parse_object(json_text, "permission section"));
    return read_section_object(object);
  } catch (const std::exception& error) {
    return fail(std::string("permission section: ") + error.what());
  }
}

Result<Capability> read_capability(std::string_view json_text) {
  try {
    auto object = TRY(parse_object(json_text, "capability"));
    return read_capability_object(object);
  } catch (const std::exception& error) {
    return fail(std::string("capability: ") + error.what());
  }
}

Result<ResolvedAccess> resolve_capabilities(std::span<const PermissionSection> sections,
                                            std::span<const Capability> capabilities,
                                            const DefaultOriginForms& origin) {
  std::set<std::string_view> section_names;
  for (const PermissionSection& section : sections) {
    if (!section_names.insert(section.name).second)
      return fail("permission section " + section.name + " twice");
  }
  std::vector<const Capability*> ordered;
  for (const Capability& capability : capabilities) ordered.push_back(&capability);
  std::ranges::sort(ordered, {}, &Capability::identifier);
  if (std::ranges::adjacent_find(ordered, {}, &Capability::identifier) != ordered.end()) {
    return fail("two capabilities share an identifier");
  }

  ResolvedAccess access;
  for (const Capability* capability : ordered) {
    const std::string where = "capability " + capability->identifier;
    auto urls = TRY(substituted_urls(*capability, origin));
    // A local capability yields one grant per command; a remote one, one grant per URL.
    const std::vector<std::string> patterns =
        capability->context == GrantContext::local ? std::vector<std::string>{""} : urls;
    const auto grant_for = [&](const std::string& command, const std::string& pattern) {
      return ResolvedGrant{command,
                           capability->context,
                           pattern,
                           capability->windows,
                           capability->webviews,
                           capability->identifier};
    };
    for (const std::string& reference : capability->permissions) {
      auto permissions = TRY(permissions_for(sections, reference, where));
      for (const Permission* permission : permissions) {
        for (const std::string& command : permission->allow) {
          for (const std::string& pattern : patterns) add_unique(access.grants, grant_for(command, pattern));
        }
        for (const std::string& command : permission->deny) {
          for (const std::string& pattern : patterns) add_unique(access.denials, grant_for(command, pattern));
        }
      }
    }
  }
  return access;
}

std::string grant_table_source(const ResolvedAccess& access) {
  std::ostringstream arrays;
  const std::string grants = records_array(arrays, "kGrants", access.grants);
  const std::string denials = records_array(arrays, "kDenials", access.denials);
  std::ostringstream out;
  out << "// Generated by corvan_resolve_capabilities from the capability records. Do not edit.\n"
      << "#include <string_view>\n\n#include \"manifest/grant_records.h\"\n\n"
      << "namespace corvan::manifest::generated {\nnamespace {\n\n"
      << arrays.str() << "\n}  // namespace\n\n"
      << "const GrantRecords resolved_access{" << grants << ", " << denials << "};\n\n"
      << "}  // namespace corvan::manifest::generated\n";
  return out.str();
}

}  // namespace corvan::manifest_gen
