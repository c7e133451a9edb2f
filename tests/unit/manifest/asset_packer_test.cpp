#include "manifest_gen/asset_packer.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <bit>
#include <span>
#include <string>
#include <vector>

#include "hash_expectation.h"
#include "manifest/asset_key_hash.h"
#include "manifest_gen/cpp_source.h"
#include "packed_table_fixture.h"
#include "support/try.h"
#include "temp_folder.h"

namespace corvan::manifest_gen {
namespace {

using manifest::HashSourceKind;
using manifest::testing_support::expected_sha256_source;
using manifest::testing_support::InMemoryPackedTable;
using manifest::testing_support::TempFolder;

const std::string kPage =
    "<!doctype html><html><head><style>body{margin:0}</style><script src=\"app.js\"></script></head>"
    "<body><script>console.log(1)</script></body></html>";
const std::string kPlainPage = "<!doctype html><p>no inline code</p>";
const std::string kBinary("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\x00\x7f", 20);

class PackedFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    ASSERT_GE(sodium_init(), 0);
    files_ = {{"index.html", kPage},
              {"plain.html", kPlainPage},
              {"app.js", "export const a = 1;\n"},
              {"nested/b.js", "let b;\r\n"},
              {"style.css", "p{}"},
              {"logo.png", kBinary},
              {"empty.txt", ""}};
    for (const auto& [path, content] : files_) folder_.write(path, content);
  }

  Result<PackedFolder> pack() const {
    auto listed = TRY(list_files(folder_.path()));
    return pack_folder(folder_.path(), listed);
  }

  TempFolder folder_;
  std::vector<std::pair<std::string, std::string>> files_;
};

TEST_F(PackedFolderTest, ListsEveryFileRelativeAndSorted) {
  const auto listed = list_files(folder_.path());
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(*listed, (std::vector<std::string>{"app.js", "empty.txt", "index.html", "logo.png", "nested/b.js",
                                               "plain.html", "style.css"}));
}

TEST_F(PackedFolderTest, MissingFolderHasNoFiles) {
  const auto listed = list_files(folder_.path() / "absent");
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_TRUE(listed->empty());
}

TEST_F(PackedFolderTest, EveryFileDecompressesToItsBytesUnderItsKey) {
  auto packed = pack();
  ASSERT_TRUE(packed) << packed.error().message;
  const InMemoryPackedTable memory(std::move(*packed));
  const auto table = memory.table();
  EXPECT_EQ(table.keys().size(), files_.size());
  for (const auto& [path, content] : files_) {
    SCOPED_TRACE(path);
    const auto asset = table.get("/" + path);
    ASSERT_TRUE(asset.has_value());
    EXPECT_EQ(std::string(asset->bytes.begin(), asset->bytes.end()), content);
  }
  EXPECT_EQ(table.content_type("/index.html"), "text/html");
  EXPECT_EQ(table.content_type("/nested/b.js"), "text/javascript");
  EXPECT_EQ(table.content_type("/logo.png"), "image/png");
}

TEST_F(PackedFolderTest, GlobalHashesAreOneScriptHashPerJavaScriptFileInKeyOrder) {
  auto packed = pack();
  ASSERT_TRUE(packed) << packed.error().message;
  const std::vector<HashSourceText> expected{
      {HashSourceKind::script, expected_sha256_source("export const a = 1;\n")},
      {HashSourceKind::script, expected_sha256_source("let b;\r\n")},  // the whole file, bytes as stored
  };
  EXPECT_EQ(packed->global_hashes, expected);
}

TEST_F(PackedFolderTest, HtmlPagesListTheirInlineScriptsAndStyles) {
  auto packed = pack();
  ASSERT_TRUE(packed) << packed.error().message;
  const InMemoryPackedTable memory(std::move(*packed));
  const auto table = memory.table();

  const auto page = table.page_hashes("/index.html");
  ASSERT_TRUE(page.has_value());
  const std::vector<manifest::HashSource> got(page->begin(), page->end());
  const std::string style = expected_sha256_source("body{margin:0}");
  const std::string script = expected_sha256_source("console.log(1)");
  EXPECT_EQ(got, (std::vector<manifest::HashSource>{{HashSourceKind::style, style},
                                                    {HashSourceKind::script, script}}));

  const auto plain = table.page_hashes("/plain.html");
  ASSERT_TRUE(plain.has_value());
  EXPECT_TRUE(plain->empty());
  EXPECT_FALSE(table.page_hashes("/app.js").has_value());
  EXPECT_FALSE(table.page_hashes("/").has_value());
}

TEST_F(PackedFolderTest, HashSourcesOfAPageAreTheGlobalOnesThenItsOwn) {
  auto packed = pack();
  ASSERT_TRUE(packed) << packed.error().message;
  const InMemoryPackedTable memory(std::move(*packed));
  const auto table = memory.table();
  const auto sources = table.hash_sources("/index.html");
  ASSERT_EQ(sources.size(), 4u);
  EXPECT_EQ(sources[0].value, expected_sha256_source("export const a = 1;\n"));
  EXPECT_EQ(sources[1].value, expected_sha256_source("let b;\r\n"));
  EXPECT_EQ(sources[2].kind, HashSourceKind::style);
  EXPECT_EQ(sources[3].kind, HashSourceKind::script);
  // Keys without a list of their own get the global hashes only.
  EXPECT_EQ(table.hash_sources("/").size(), 2u);
  EXPECT_EQ(table.hash_sources("/style.css").size(), 2u);
}

TEST_F(PackedFolderTest, ScriptHashFollowsTheScriptsContent) {
  auto before = pack();
  ASSERT_TRUE(before) << before.error().message;
  folder_.write("app.js", "export const a = 2;\n");
  auto after = pack();
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_NE(before->global_hashes.front().value, after->global_hashes.front().value);
  EXPECT_EQ(after->global_hashes.front().value, expected_sha256_source("export const a = 2;\n"));
}

TEST_F(PackedFolderTest, KeysOutsideTheTableFindNothing) {
  auto packed = pack();
  ASSERT_TRUE(packed) << packed.error().message;
  const InMemoryPackedTable memory(std::move(*packed));
  const auto table = memory.table();
  for (const char* key : {"/", "", "index.html", "/INDEX.HTML", "/index.html/", "/index", "/nested", "/b.js",
                          "/nested/b.js/", "//index.html"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(table.get(key).has_value());
    EXPECT_FALSE(table.contains(key));
    EXPECT_FALSE(table.content_type(key).has_value());
  }
}

TEST_F(PackedFolderTest, DamagedStreamGivesNothing) {
  auto packed = pack();
  ASSERT_TRUE(packed) << packed.error().message;
  InMemoryPackedTable truncated(*packed);
  auto& first = truncated.folder().files.front();  // "/app.js"
  ASSERT_GT(first.brotli.size(), 2u);
  first.brotli[first.brotli.size() / 2] ^= 0xff;
  first.brotli.resize(first.brotli.size() - 1);
  EXPECT_FALSE(InMemoryPackedTable(truncated.folder()).table().get(first.key).has_value());

  InMemoryPackedTable wrong_size(*packed);
  wrong_size.folder().files.front().size += 1;
  EXPECT_FALSE(InMemoryPackedTable(wrong_size.folder()).table().get("/app.js").has_value());
}

TEST_F(PackedFolderTest, RefusesPathsOutsideTheFolderAndDuplicates) {
  EXPECT_FALSE(pack_folder(folder_.path(), std::vector<std::string>{"../outside.txt"}));
  EXPECT_FALSE(pack_folder(folder_.path(), std::vector<std::string>{"/etc/hostname"}));
  EXPECT_FALSE(pack_folder(folder_.path(), std::vector<std::string>{"app.js", "app.js"}));
  EXPECT_FALSE(pack_folder(folder_.path(), std::vector<std::string>{"missing.js"}));
}

// The launcher's fallback origin is a build setting written into its script: a build with another
// default origin serves a script that names it, and the policy's script hash is that of the served text.
TEST_F(PackedFolderTest, SettingsAreWrittenIntoTheScriptsAsStringLiteralsBeforeHashing) {
  folder_.write("app.js",
                "const base = __CORVAN_DEFAULT_ORIGIN__;\nconst again = __CORVAN_DEFAULT_ORIGIN__;\n");
  folder_.write("style.css", "/* __CORVAN_DEFAULT_ORIGIN__ */");
  struct Case {
    std::string origin;
    std::string script;
  };
  const Case cases[] = {
      {"https://other.example:8443",
       "const base = \"https://other.example:8443\";\nconst again = \"https://other.example:8443\";\n"},
      {"http://127.0.0.1:20001",
       "const base = \"http://127.0.0.1:20001\";\nconst again = \"http://127.0.0.1:20001\";\n"},
      // Whatever the value holds, the script stays one valid string literal.
      {"a\"b\\c", "const base = \"a\\\"b\\\\c\";\nconst again = \"a\\\"b\\\\c\";\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.origin);
    const auto setting = parse_script_setting("CORVAN_DEFAULT_ORIGIN=" + test.origin);
    ASSERT_TRUE(setting) << setting.error().message;
    auto listed = list_files(folder_.path());
    ASSERT_TRUE(listed);
    auto packed = pack_folder(folder_.path(), *listed, std::span(&*setting, 1));
    ASSERT_TRUE(packed) << packed.error().message;
    EXPECT_EQ(packed->global_hashes.front().value, expected_sha256_source(test.script));
    const InMemoryPackedTable memory(std::move(*packed));
    const auto script = memory.table().get("/app.js");
    ASSERT_TRUE(script.has_value());
    EXPECT_EQ(std::string(script->bytes.begin(), script->bytes.end()), test.script);
    // Only scripts are rewritten.
    const auto style = memory.table().get("/style.css");
    ASSERT_TRUE(style.has_value());
    EXPECT_EQ(std::string(style->bytes.begin(), style->bytes.end()), "/* __CORVAN_DEFAULT_ORIGIN__ */");
  }
}

TEST_F(PackedFolderTest, ASettingNoScriptHoldsAndMalformedSettingsAreRefused) {
  const auto setting = parse_script_setting("CORVAN_DEFAULT_ORIGIN=https://corvan.example");
  ASSERT_TRUE(setting);
  EXPECT_EQ(setting->placeholder, "__CORVAN_DEFAULT_ORIGIN__");
  EXPECT_EQ(setting->value, "https://corvan.example");
  auto listed = list_files(folder_.path());
  ASSERT_TRUE(listed);
  const auto packed = pack_folder(folder_.path(), *listed, std::span(&*setting, 1));
  ASSERT_FALSE(packed);
  EXPECT_EQ(packed.error().message, "no script holds the placeholder __CORVAN_DEFAULT_ORIGIN__");
  for (const char* text : {"", "=value", "NO_EQUALS", "lower=case", "WITH SPACE=x"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_script_setting(text));
  }
}

TEST(SlotLayout, TableFindsEachOfManyKeys) {
  PackedFolder folder;
  for (int i = 0; i < 300; ++i) {
    PackedFile file;
    file.key = "/file-" + std::to_string(i) + ".txt";
    file.content_type = "text/plain";
    auto compressed = brotli_compress(file.key, true);
    ASSERT_TRUE(compressed);
    file.brotli = std::move(*compressed);
    file.size = file.key.size();
    folder.files.push_back(std::move(file));
  }
  const InMemoryPackedTable memory(std::move(folder));
  const auto table = memory.table();
  for (int i = 0; i < 300; ++i) {
    const std::string key = "/file-" + std::to_string(i) + ".txt";
    const auto asset = table.get(key);
    ASSERT_TRUE(asset.has_value()) << key;
    EXPECT_EQ(std::string(asset->bytes.begin(), asset->bytes.end()), key);
  }
  EXPECT_FALSE(table.get("/file-300.txt").has_value());
}

TEST(SlotLayout, GivesEveryKeyASlotOfItsOwn) {
  for (const std::size_t count : {0u, 1u, 2u, 3u, 4u, 5u, 17u, 64u, 1000u}) {
    SCOPED_TRACE(count);
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < count; ++i) keys.push_back("/k" + std::to_string(i * 7919));
    const auto layout = slot_layout(keys);
    ASSERT_TRUE(layout) << layout.error().message;
    ASSERT_TRUE(std::has_single_bit(layout->bucket_seeds.size()));
    ASSERT_EQ(layout->slots.size(), layout->bucket_seeds.size() * 2);
    std::vector<int> seen(count, 0);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const auto slot = manifest::asset_slot(keys[i], layout->bucket_seeds.data(),
                                             layout->bucket_seeds.size(), layout->slots.size());
      EXPECT_EQ(layout->slots[slot], static_cast<std::int32_t>(i));
    }
    for (const std::int32_t index : layout->slots) {
      if (index >= 0) ++seen[static_cast<std::size_t>(index)];
    }
    EXPECT_TRUE(std::ranges::all_of(seen, [](int n) { return n == 1; }));
  }
}

TEST(SlotLayout, RefusesEqualKeys) {
  const std::vector<std::string> keys{"/a", "/b", "/a"};
  EXPECT_FALSE(slot_layout(keys));
}

TEST(EmptyTable, FindsNothing) {
  const InMemoryPackedTable memory(PackedFolder{});
  const auto table = memory.table();
  EXPECT_TRUE(table.keys().empty());
  EXPECT_FALSE(table.get("/index.html").has_value());
  EXPECT_TRUE(table.hash_sources("/index.html").empty());
}

struct LiteralCase {
  std::string text;
  std::string literal;
};

TEST(CppLiteral, EscapesEverythingThatIsNotPlainPrintableAscii) {
  const LiteralCase cases[] = {
      {"plain text", "\"plain text\""},
      {"quote \" and backslash \\", "\"quote \\\" and backslash \\\\\""},
      {"line\nbreak", "\"line\\012break\""},
      {"?\?=", "\"\\077\\077=\""},
      {std::string("nul\0digit1", 10), "\"nul\\000digit1\""},
      {"\xE2\x80\xA6", "\"\\342\\200\\246\""},
  };
  for (const auto& [text, literal] : cases) EXPECT_EQ(cpp_string_literal(text), literal);
  EXPECT_EQ(cpp_string_view(std::string("a\0b", 3)), "std::string_view(\"a\\000b\", 3)");
}

}  // namespace
}  // namespace corvan::manifest_gen
