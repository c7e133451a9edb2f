#include "manifest_gen/capability_resolver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace corvan::manifest_gen {
namespace {

using manifest::GrantContext;
using manifest::testing_support::read_bytes;

const std::filesystem::path kCapabilityFolder = CORVAN_CAPABILITIES_DIR;

DefaultOriginForms origin_forms(std::string_view origin) {
  return default_origin_forms(origin).value();
}

PermissionSection section(std::string_view json) {
  auto read = read_permission_section(json);
  EXPECT_TRUE(read) << read.error().message;
  return read.value_or(PermissionSection{});
}

Capability capability(std::string_view json) {
  auto read = read_capability(json);
  EXPECT_TRUE(read) << read.error().message;
  return read.value_or(Capability{});
}

constexpr const char* kSection = R"({
  "section": "app",
  "permissions": {
    "allow-a": {"allow": ["cmd_a"]},
    "allow-b": {"allow": ["cmd_b", "cmd_c"]},
    "deny-a": {"deny": ["cmd_a"]}
  },
  "sets": {"both": ["allow-a", "allow-b"]},
  "default": ["allow-b"]
})";

TEST(RepositoryCapabilities, ResolveToTheThreeHostMessageGrants) {
  std::vector<PermissionSection> sections;
  for (const auto& entry : std::filesystem::directory_iterator(kCapabilityFolder / "permissions")) {
    sections.push_back(section(read_bytes(entry.path())));
  }
  std::vector<Capability> capabilities;
  for (const auto& entry : std::filesystem::directory_iterator(kCapabilityFolder)) {
    if (entry.path().extension() == ".json") capabilities.push_back(capability(read_bytes(entry.path())));
  }
  const auto access = resolve_capabilities(sections, capabilities, origin_forms("https://corvan.example"));
  ASSERT_TRUE(access) << access.error().message;
  const std::vector<ResolvedGrant> expected{
      {"host_message", GrantContext::local, "", {"main"}, {}, "local"},
      {"host_message", GrantContext::remote, "https://corvan.example/*", {"main"}, {}, "remote"},
      {"host_message", GrantContext::remote, "https://www.corvan.example/*", {"main"}, {}, "remote"},
  };
  EXPECT_EQ(access->grants, expected);
  EXPECT_TRUE(access->denials.empty());
}

TEST(RepositoryCapabilities, FollowTheBuildsDefaultOrigin) {
  std::vector<PermissionSection> sections{section(read_bytes(kCapabilityFolder / "permissions/corvan.json"))};
  std::vector<Capability> capabilities{capability(read_bytes(kCapabilityFolder / "remote.json"))};
  const auto access =
      resolve_capabilities(sections, capabilities, origin_forms("https://app.other.test:8443"));
  ASSERT_TRUE(access) << access.error().message;
  ASSERT_EQ(access->grants.size(), 2u);
  EXPECT_EQ(access->grants[0].url_pattern, "https://app.other.test:8443/*");
  EXPECT_EQ(access->grants[1].url_pattern, "https://www.app.other.test:8443/*");
}

struct OriginCase {
  const char* input;
  const char* origin;
  const char* www;  // nullptr: none
};

TEST(DefaultOriginForms, NormaliseAndPutWwwBeforeTheHost) {
  const OriginCase cases[] = {
      {"https://corvan.example", "https://corvan.example", "https://www.corvan.example"},
      {"https://Corvan.Example/", "https://corvan.example", "https://www.corvan.example"},
      {"https://corvan.example:8443", "https://corvan.example:8443", "https://www.corvan.example:8443"},
      {"http://localhost:8123", "http://localhost:8123", "http://www.localhost:8123"},
      {"http://127.0.0.1:8123", "http://127.0.0.1:8123", nullptr},
      {"https://[::1]:8443", "https://[::1]:8443", nullptr},
  };
  for (const auto& [input, origin, www] : cases) {
    SCOPED_TRACE(input);
    const auto forms = default_origin_forms(input);
    ASSERT_TRUE(forms) << forms.error().message;
    EXPECT_EQ(forms->origin, origin);
    if (www == nullptr) {
      EXPECT_FALSE(forms->www_origin.has_value());
    } else {
      EXPECT_EQ(forms->www_origin, www);
    }
  }
}

TEST(DefaultOriginForms, RefuseWhatIsNotAnOrigin) {
  for (const char* input : {"corvan.example", "https://", "https://corvan.example/path", "https://user@host",
                            "https://host?x", "://host"}) {
    EXPECT_FALSE(default_origin_forms(input)) << input;
  }
}

TEST(Resolve, ExpandsSetsDefaultsAndDenials) {
  const std::vector<PermissionSection> sections{section(kSection)};
  const std::vector<Capability> capabilities{
      capability(R"({"identifier": "b-remote", "context": "remote", "urls": ["${DEFAULT_ORIGIN}/app/*"],
                     "windows": ["main"], "webviews": ["view-*"], "permissions": ["app:default", "app:deny-a"]})"),
      capability(R"({"identifier": "a-local", "context": "local", "windows": ["main", "aux-?"],
                     "permissions": ["app:both", "app:allow-a"]})"),
  };
  const auto access = resolve_capabilities(sections, capabilities, origin_forms("https://corvan.example"));
  ASSERT_TRUE(access) << access.error().message;
  // Capabilities in identifier order; a grant already present is not repeated.
  const std::vector<ResolvedGrant> grants{
      {"cmd_a", GrantContext::local, "", {"main", "aux-?"}, {}, "a-local"},
      {"cmd_b", GrantContext::local, "", {"main", "aux-?"}, {}, "a-local"},
      {"cmd_c", GrantContext::local, "", {"main", "aux-?"}, {}, "a-local"},
      {"cmd_b", GrantContext::remote, "https://corvan.example/app/*", {"main"}, {"view-*"}, "b-remote"},
      {"cmd_c", GrantContext::remote, "https://corvan.example/app/*", {"main"}, {"view-*"}, "b-remote"},
  };
  EXPECT_EQ(access->grants, grants);
  const std::vector<ResolvedGrant> denials{
      {"cmd_a", GrantContext::remote, "https://corvan.example/app/*", {"main"}, {"view-*"}, "b-remote"},
  };
  EXPECT_EQ(access->denials, denials);
}

TEST(Resolve, LeavesOutTheWwwFormOfAnIpAddressOrigin) {
  const std::vector<PermissionSection> sections{section(kSection)};
  const std::vector<Capability> capabilities{capability(
      R"({"identifier": "r", "context": "remote", "urls": ["${DEFAULT_ORIGIN}/*", "${DEFAULT_ORIGIN_WWW}/*"],
          "windows": ["main"], "permissions": ["app:allow-a"]})")};
  const auto access = resolve_capabilities(sections, capabilities, origin_forms("http://127.0.0.1:8123"));
  ASSERT_TRUE(access) << access.error().message;
  ASSERT_EQ(access->grants.size(), 1u);
  EXPECT_EQ(access->grants[0].url_pattern, "http://127.0.0.1:8123/*");
}

struct BadResolveCase {
  const char* name;
  const char* capability;
};

TEST(Resolve, RefusesReferencesThatNameNothing) {
  const BadResolveCase cases[] = {
      {"unknown_permission", R"({"identifier": "x", "context": "local", "windows": ["main"],
                                  "permissions": ["app:allow-z"]})"},
      {"unknown_section", R"({"identifier": "x", "context": "local", "windows": ["main"],
                               "permissions": ["core:allow-a"]})"},
      {"no_section_prefix", R"({"identifier": "x", "context": "local", "windows": ["main"],
                                 "permissions": ["allow-a"]})"},
      {"unknown_placeholder", R"({"identifier": "x", "context": "remote", "urls": ["${ORIGIN}/*"],
                                   "windows": ["main"], "permissions": ["app:allow-a"]})"},
  };
  const std::vector<PermissionSection> sections{section(kSection)};
  for (const auto& [name, json] : cases) {
    SCOPED_TRACE(name);
    const std::vector<Capability> capabilities{capability(json)};
    EXPECT_FALSE(resolve_capabilities(sections, capabilities, origin_forms("https://corvan.example")));
  }
}

TEST(Resolve, RefusesTwoCapabilitiesWithOneIdentifierAndTwoSectionsWithOneName) {
  const std::vector<PermissionSection> sections{section(kSection)};
  const Capability local = capability(
      R"({"identifier": "x", "context": "local", "windows": ["main"], "permissions": ["app:allow-a"]})");
  EXPECT_FALSE(resolve_capabilities(sections, std::vector<Capability>{local, local},
                                    origin_forms("https://corvan.example")));
  EXPECT_FALSE(resolve_capabilities(std::vector<PermissionSection>{section(kSection), section(kSection)},
                                    std::vector<Capability>{local}, origin_forms("https://corvan.example")));
}

struct BadRecordCase {
  const char* name;
  const char* json;
};

class BadCapabilityTest : public ::testing::TestWithParam<BadRecordCase> {};

TEST_P(BadCapabilityTest, IsRefused) {
  EXPECT_FALSE(read_capability(GetParam().json));
}

INSTANTIATE_TEST_SUITE_P(
    Records, BadCapabilityTest,
    ::testing::Values(
        BadRecordCase{"not_json", "{"}, BadRecordCase{"not_an_object", "[]"},
        BadRecordCase{"unknown_member",
                      R"({"identifier": "x", "context": "local", "windows": ["main"], "permissions": ["a:b"],
                          "platforms": ["windows"]})"},
        BadRecordCase{"missing_identifier",
                      R"({"context": "local", "windows": ["main"], "permissions": ["a:b"]})"},
        BadRecordCase{"bad_identifier",
                      R"({"identifier": "Main Window", "context": "local", "windows": ["main"],
                          "permissions": ["a:b"]})"},
        BadRecordCase{
            "bad_context",
            R"({"identifier": "x", "context": "everywhere", "windows": ["main"], "permissions": ["a:b"]})"},
        BadRecordCase{"local_with_urls",
                      R"({"identifier": "x", "context": "local", "urls": ["https://a.test/*"],
                                             "windows": ["main"], "permissions": ["a:b"]})"},
        BadRecordCase{
            "remote_without_urls",
            R"({"identifier": "x", "context": "remote", "windows": ["main"], "permissions": ["a:b"]})"},
        BadRecordCase{"no_window_or_webview",
                      R"({"identifier": "x", "context": "local", "permissions": ["a:b"]})"},
        BadRecordCase{"no_permissions", R"({"identifier": "x", "context": "local", "windows": ["main"]})"},
        BadRecordCase{"windows_not_strings",
                      R"({"identifier": "x", "context": "local", "windows": [1], "permissions": ["a:b"]})"},
        BadRecordCase{"empty_window_label",
                      R"({"identifier": "x", "context": "local", "windows": [""], "permissions": ["a:b"]})"}),
    [](const ::testing::TestParamInfo<BadRecordCase>& param_info) { return param_info.param.name; });

class BadSectionTest : public ::testing::TestWithParam<BadRecordCase> {};

TEST_P(BadSectionTest, IsRefused) {
  EXPECT_FALSE(read_permission_section(GetParam().json));
}

INSTANTIATE_TEST_SUITE_P(
    Sections, BadSectionTest,
    ::testing::Values(
        BadRecordCase{"not_json", "nope"}, BadRecordCase{"missing_name", R"({"permissions": {}})"},
        BadRecordCase{"missing_permissions", R"({"section": "app"})"},
        BadRecordCase{"unknown_member", R"({"section": "app", "permissions": {}, "scopes": {}})"},
        BadRecordCase{"permission_without_commands", R"({"section": "app", "permissions": {"p": {}}})"},
        BadRecordCase{"permission_with_unknown_member",
                      R"({"section": "app", "permissions": {"p": {"allow": ["c"], "scope": {}}}})"},
        BadRecordCase{"bad_command_name",
                      R"({"section": "app", "permissions": {"p": {"allow": ["rm -rf"]}}})"},
        BadRecordCase{"permission_named_default",
                      R"({"section": "app", "permissions": {"default": {"allow": ["c"]}}})"},
        BadRecordCase{"set_naming_unknown_permission",
                      R"({"section": "app", "permissions": {"p": {"allow": ["c"]}}, "sets": {"s": ["q"]}})"},
        BadRecordCase{"set_named_like_permission",
                      R"({"section": "app", "permissions": {"p": {"allow": ["c"]}}, "sets": {"p": ["p"]}})"},
        BadRecordCase{"default_naming_unknown_permission",
                      R"({"section": "app", "permissions": {"p": {"allow": ["c"]}}, "default": ["q"]})"}),
    [](const ::testing::TestParamInfo<BadRecordCase>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace corvan::manifest_gen
