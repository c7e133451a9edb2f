// Serving the shell's own pages: which file a request path selects, content types, and the policy
// header of HTML pages, on a table of the test's own and on the compiled-in launcher page.
#include "lib/local_content.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "packed_folder.h"

namespace corvan::app {
namespace {

using testing_support::PackedFolder;

std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), {});
}

// A launcher file as the build serves it: the scripts carry the default web origin, as a string, in
// place of the placeholder.
std::string served_file(const std::filesystem::path& path) {
  std::string text = read_file(path);
  if (path.extension() != ".js") return text;
  const std::string placeholder = "__CORVAN_DEFAULT_ORIGIN__";
  const std::string literal = "\"" + testing_support::default_origin() + "\"";
  for (auto found = text.find(placeholder); found != std::string::npos; found = text.find(placeholder, found))
    text.replace(found, placeholder.size(), literal);
  return text;
}

// "'sha256-<Base64 of the digest>'", computed here independently of the packer.
std::string sha256_source(const std::string& bytes) {
  EXPECT_GE(sodium_init(), 0);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(base64) + "'";
}

const std::map<std::string, std::string> kSiteFiles = {
    {"index.html", "<!doctype html><title>launcher</title>"},
    {"about.html", "<!doctype html><title>about</title>"},
    {"docs/index.html", "<!doctype html><title>docs</title>"},
    {"guide.html", "<!doctype html><title>guide page</title>"},
    {"guide/index.html", "<!doctype html><title>guide folder</title>"},
    {"style.css", "body{}"},
    {"app.js", "run();"},
    {"logo.png", "\x89PNG\r\n"},
};

struct KeyCase {
  std::string path;
  std::string key;
};

class AssetKeyForPath : public testing::TestWithParam<KeyCase> {};

TEST_P(AssetKeyForPath, SelectsTheFileByTheFallbackOrder) {
  PackedFolder folder(kSiteFiles);
  EXPECT_EQ(asset_key_for_path(folder.table(), GetParam().path), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(Cases, AssetKeyForPath,
                         testing::Values(
                             // The root, in both spellings.
                             KeyCase{"", "/index.html"}, KeyCase{"/", "/index.html"},
                             // A key is served as itself.
                             KeyCase{"/index.html", "/index.html"}, KeyCase{"/style.css", "/style.css"},
                             KeyCase{"/docs/index.html", "/docs/index.html"},
                             // Then the path with ".html", then as a folder with its index page.
                             KeyCase{"/about", "/about.html"}, KeyCase{"/docs", "/docs/index.html"},
                             KeyCase{"/guide", "/guide.html"},
                             // Everything else falls back to the launcher page.
                             KeyCase{"/missing", "/index.html"}, KeyCase{"/docs/", "/index.html"},
                             KeyCase{"/About", "/index.html"}, KeyCase{"/style", "/index.html"},
                             KeyCase{"/logo%2Epng", "/index.html"}, KeyCase{"index.html", "/index.html"}));

struct ServeCase {
  std::string path;
  std::string key;  // the file whose bytes come back
  std::string content_type;
  bool has_policy;
};

class ServeLocalContent : public testing::TestWithParam<ServeCase> {};

TEST_P(ServeLocalContent, AnswersWithTheFileItsTypeAndThePolicyOfHtmlPages) {
  PackedFolder folder(kSiteFiles);
  std::vector<std::string> policy_asked;
  const PagePolicy policy = [&](std::string_view key) {
    policy_asked.emplace_back(key);
    return "policy of " + std::string(key);
  };
  const auto asset = serve_local_content(folder.table(), policy, GetParam().path);
  ASSERT_TRUE(asset);
  EXPECT_EQ(text_of(asset->bytes), kSiteFiles.at(GetParam().key.substr(1)));
  EXPECT_EQ(asset->content_type, GetParam().content_type);
  if (GetParam().has_policy) {
    EXPECT_EQ(asset->content_security_policy, "policy of " + GetParam().key);
    EXPECT_EQ(policy_asked, std::vector<std::string>{GetParam().key});
  } else {
    EXPECT_EQ(asset->content_security_policy, "");
    EXPECT_TRUE(policy_asked.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ServeLocalContent,
                         testing::Values(ServeCase{"/", "/index.html", "text/html", true},
                                         ServeCase{"/about", "/about.html", "text/html", true},
                                         ServeCase{"/docs", "/docs/index.html", "text/html", true},
                                         ServeCase{"/nowhere", "/index.html", "text/html", true},
                                         ServeCase{"/style.css", "/style.css", "text/css", false},
                                         ServeCase{"/app.js", "/app.js", "text/javascript", false},
                                         ServeCase{"/logo.png", "/logo.png", "image/png", false}));

TEST(ServeLocalContent, ATableWithoutTheLauncherPageAnswersNothingForUnknownPaths) {
  PackedFolder folder(std::map<std::string, std::string>{{"style.css", "body{}"}});
  EXPECT_FALSE(serve_local_content(folder.table(), {}, "/"));
  EXPECT_FALSE(serve_local_content(folder.table(), {}, "/missing"));
  EXPECT_TRUE(serve_local_content(folder.table(), {}, "/style.css"));
}

// The compiled-in launcher page through the provider the host is given.
class LauncherContent : public testing::Test {
 protected:
  const manifest::ApplicationManifest& manifest_ = testing_support::compiled_manifest();
  host::AssetProvider provider_ = local_content_provider(manifest_);
  const std::filesystem::path app_dir_ = CORVAN_APP_DIR;
};

TEST_F(LauncherContent, ServesTheFourFilesAsTheyAreInTheRepository) {
  struct File {
    std::string path;
    std::string name;
    std::string content_type;
  };
  for (const File& file :
       {File{"/", "index.html", "text/html"}, File{"/index.html", "index.html", "text/html"},
        File{"/launcher.css", "launcher.css", "text/css"},
        File{"/launcher.js", "launcher.js", "text/javascript"}, File{"/logo.png", "logo.png", "image/png"}}) {
    SCOPED_TRACE(file.path);
    const auto asset = provider_(file.path);
    ASSERT_TRUE(asset);
    EXPECT_EQ(text_of(asset->bytes), served_file(app_dir_ / file.name));
    EXPECT_EQ(asset->content_type, file.content_type);
  }
}

TEST_F(LauncherContent, ThePageCarriesThePolicyWithTheLauncherScriptHash) {
  const auto asset = provider_("/index.html");
  ASSERT_TRUE(asset);
  const std::string expected =
      "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self' " +
      sha256_source(served_file(app_dir_ / "launcher.js")) + "; connect-src ipc: http://ipc.localhost " +
      testing_support::default_origin();
  EXPECT_EQ(asset->content_security_policy, expected);
  EXPECT_EQ(asset->content_security_policy, manifest_.content_security_policy_for("/index.html"));
}

TEST_F(LauncherContent, OtherFilesCarryNoPolicy) {
  for (const char* path : {"/launcher.css", "/launcher.js", "/logo.png"}) {
    const auto asset = provider_(path);
    ASSERT_TRUE(asset) << path;
    EXPECT_EQ(asset->content_security_policy, "") << path;
  }
}

}  // namespace
}  // namespace corvan::app
