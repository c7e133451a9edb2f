// Packs the launcher page's folder into a generated C++ source: each file as a brotli stream under the
// key "/" + its path, its content type, the script hash of every JavaScript file, and the inline
// script and style hashes of every HTML page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/hash_source.h"
#include "support/error.h"

namespace corvan::manifest_gen {

struct HashSourceText {
  manifest::HashSourceKind kind;
  std::string value;  // "'sha256-<Base64>'"

  friend bool operator==(const HashSourceText&, const HashSourceText&) = default;
};

struct PackedFile {
  std::string key;
  std::string content_type;
  std::vector<std::uint8_t> brotli;
  std::size_t size = 0;
  bool is_page = false;                     // an HTML file: page_hashes is its list
  std::vector<HashSourceText> page_hashes;  // its inline scripts and styles
};

struct PackedFolder {
  std::vector<PackedFile> files;  // in key order
  std::vector<HashSourceText> global_hashes;
};

// "'sha256-" + Base64 of the SHA-256 digest of `bytes` + "'".
std::string sha256_hash_source(std::string_view bytes);

// Brotli at the highest quality, text mode for text.
Result<std::vector<std::uint8_t>> brotli_compress(std::string_view bytes, bool is_text);

// Every regular file under `root`, as paths relative to it with "/" separators, sorted. A missing
// folder has no files.
Result<std::vector<std::string>> list_files(const std::filesystem::path& root);

// A build setting written into the launcher's scripts: every occurrence of `placeholder` in a
// JavaScript file becomes `value` as a JSON string literal (quotes included), so the script stays valid
// whatever the value holds. The placeholder stands where a string literal is expected.
struct ScriptSetting {
  std::string placeholder;
  std::string value;
};

// "NAME=VALUE" from the packer's command line as a setting for the placeholder "__NAME__".
Result<ScriptSetting> parse_script_setting(std::string_view text);

// Reads, compresses and hashes the given files (relative to root), with the settings written into the
// JavaScript files first (the script hashes are those of the scripts as served). A setting whose
// placeholder no script holds is an error: the scripts and the build would have drifted apart.
Result<PackedFolder> pack_folder(const std::filesystem::path& root,
                                 std::span<const std::string> relative_paths,
                                 std::span<const ScriptSetting> settings = {});

// The lookup layout of manifest::asset_slot for distinct keys: as many bucket seeds as the next power of
// two of the key count, twice as many slots, each slot the index of its key or -1.
struct SlotLayout {
  std::vector<std::uint32_t> bucket_seeds;
  std::vector<std::int32_t> slots;
};
Result<SlotLayout> slot_layout(std::span<const std::string> keys);

// The generated C++ source defining corvan::manifest::generated::packed_assets.
Result<std::string> asset_table_source(const PackedFolder& folder);

}  // namespace corvan::manifest_gen
