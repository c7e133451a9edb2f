#include "manifest_gen/asset_packer.h"

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <bit>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <system_error>

#include "manifest/asset_key_hash.h"
#include "manifest_gen/content_types.h"
#include "manifest_gen/cpp_source.h"
#include "manifest_gen/html_inline.h"
#include "support/read_file.h"
#include "support/try.h"

namespace corvan::manifest_gen {
namespace {

bool is_html(std::string_view content_type) {
  return content_type == "text/html";
}
bool is_javascript(std::string_view content_type) {
  return content_type == "text/javascript";
}

std::string_view kind_name(manifest::HashSourceKind kind) {
  return kind == manifest::HashSourceKind::script ? "HashSourceKind::script" : "HashSourceKind::style";
}

// "{...}" initialiser list of hash sources, or "{}" when empty; named arrays cannot be empty.
std::string hash_array_definition(const std::string& name, const std::vector<HashSourceText>& hashes) {
  if (hashes.empty()) return "";
  std::string text = "constexpr HashSource " + name + "[] = {\n";
  for (const HashSourceText& hash : hashes) {
    text += "    {" + std::string(kind_name(hash.kind)) + ", " + cpp_string_view(hash.value) + "},\n";
  }
  return text + "};\n";
}

template <class Number>
std::string comma_list(const std::vector<Number>& numbers) {
  std::string text;
  for (std::size_t i = 0; i < numbers.size(); ++i) text += (i == 0 ? "" : ", ") + std::to_string(numbers[i]);
  return text;
}

std::string span_or_empty(const std::string& name, bool empty) {
  return empty ? "{}" : name;
}

// Replaces every placeholder of the settings in `script`; notes in `used` which settings were found.
std::string with_settings(std::string script, std::span<const ScriptSetting> settings,
                          std::vector<bool>& used) {
  for (std::size_t index = 0; index < settings.size(); ++index) {
    const ScriptSetting& setting = settings[index];
    if (setting.placeholder.empty()) continue;
    const std::string literal = nlohmann::json(setting.value).dump();
    for (std::size_t found = script.find(setting.placeholder); found != std::string::npos;
         found = script.find(setting.placeholder, found + literal.size())) {
      script.replace(found, setting.placeholder.size(), literal);
      used[index] = true;
    }
  }
  return script;
}

}  // namespace

Result<ScriptSetting> parse_script_setting(std::string_view text) {
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos || equals == 0)
    return fail("a setting is NAME=VALUE, not " + std::string(text));
  const std::string_view name = text.substr(0, equals);
  if (!std::ranges::all_of(
          name, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }))
    return fail("a setting's name is upper-case letters, digits and '_': " + std::string(name));
  return ScriptSetting{.placeholder = "__" + std::string(name) + "__",
                       .value = std::string(text.substr(equals + 1))};
}

std::string sha256_hash_source(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(base64) + "'";
}

Result<std::vector<std::uint8_t>> brotli_compress(std::string_view bytes, bool is_text) {
  std::vector<std::uint8_t> output(std::max<std::size_t>(BrotliEncoderMaxCompressedSize(bytes.size()), 64));
  std::size_t output_size = output.size();
  const BROTLI_BOOL done = BrotliEncoderCompress(
      BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, is_text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC,
      bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()), &output_size, output.data());
  if (!done) return fail("brotli compression failed");
  output.resize(output_size);
  return output;
}

Result<std::vector<std::string>> list_files(const std::filesystem::path& root) {
  std::vector<std::string> files;
  std::error_code code;
  if (!std::filesystem::exists(root, code)) return files;
  std::filesystem::recursive_directory_iterator it(root, code);
  if (code) return fail("cannot list " + root.string() + ": " + code.message());
  for (; it != std::filesystem::recursive_directory_iterator(); it.increment(code)) {
    if (code) return fail("cannot list " + root.string() + ": " + code.message());
    if (it->is_regular_file(code)) files.push_back(it->path().lexically_relative(root).generic_string());
  }
  if (code) return fail("cannot list " + root.string() + ": " + code.message());
  std::ranges::sort(files);
  return files;
}

Result<PackedFolder> pack_folder(const std::filesystem::path& root,
                                 std::span<const std::string> relative_paths,
                                 std::span<const ScriptSetting> settings) {
  if (sodium_init() < 0) return fail("libsodium could not be initialised");
  std::vector<std::string> paths(relative_paths.begin(), relative_paths.end());
  std::ranges::sort(paths);
  if (std::ranges::adjacent_find(paths) != paths.end()) return fail("a file is listed twice");
  PackedFolder folder;
  std::vector<bool> used(settings.size(), false);
  for (const std::string& relative : paths) {
    const std::filesystem::path path = std::filesystem::path(relative).lexically_normal();
    if (relative.empty() || path.is_absolute() || *path.begin() == "..") {
      return fail("file outside the folder: " + relative);
    }
    auto bytes = TRY(read_file(root / path));
    PackedFile file;
    file.key = "/" + path.generic_string();
    file.content_type = content_type_for(file.key);
    if (is_javascript(file.content_type)) bytes = with_settings(std::move(bytes), settings, used);
    file.size = bytes.size();
    auto compressed = TRY(brotli_compress(bytes, is_text_content_type(file.content_type)));
    file.brotli = std::move(compressed);
    if (is_javascript(file.content_type)) {
      folder.global_hashes.push_back({manifest::HashSourceKind::script, sha256_hash_source(bytes)});
    }
    if (is_html(file.content_type)) {
      file.is_page = true;
      for (const InlineText& inline_text : inline_scripts_and_styles(bytes)) {
        file.page_hashes.push_back({inline_text.kind, sha256_hash_source(inline_text.text)});
      }
    }
    folder.files.push_back(std::move(file));
  }
  for (std::size_t index = 0; index < settings.size(); ++index) {
    if (!used[index]) return fail("no script holds the placeholder " + settings[index].placeholder);
  }
  return folder;
}

Result<SlotLayout> slot_layout(std::span<const std::string> keys) {
  const std::size_t bucket_count = std::bit_ceil(std::max<std::size_t>(1, keys.size()));
  const std::size_t slot_count = bucket_count * 2;
  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    buckets[manifest::asset_key_hash(keys[i], 0) & (bucket_count - 1)].push_back(i);
  }
  // Fullest buckets first, while most slots are still free.
  std::vector<std::size_t> order(bucket_count);
  for (std::size_t i = 0; i < bucket_count; ++i) order[i] = i;
  std::ranges::stable_sort(order, std::greater<>{}, [&](std::size_t b) { return buckets[b].size(); });

  SlotLayout layout{std::vector<std::uint32_t>(bucket_count, 0), std::vector<std::int32_t>(slot_count, -1)};
  for (const std::size_t bucket : order) {
    if (buckets[bucket].empty()) break;
    bool placed = false;
    // With at most half the slots taken, a bucket of a few keys finds free slots within a few tries.
    for (std::uint32_t seed = 1; seed < (1u << 20) && !placed; ++seed) {
      std::vector<std::uint64_t> chosen;
      for (const std::size_t key : buckets[bucket]) {
        const std::uint64_t slot = manifest::asset_key_hash(keys[key], seed) & (slot_count - 1);
        if (layout.slots[slot] != -1 || std::ranges::find(chosen, slot) != chosen.end()) break;
        chosen.push_back(slot);
      }
      if (chosen.size() != buckets[bucket].size()) continue;
      layout.bucket_seeds[bucket] = seed;
      for (std::size_t i = 0; i < chosen.size(); ++i) {
        layout.slots[chosen[i]] = static_cast<std::int32_t>(buckets[bucket][i]);
      }
      placed = true;
    }
    if (!placed) return fail("no slot layout found (are two keys equal?)");
  }
  return layout;
}

Result<std::string> asset_table_source(const PackedFolder& folder) {
  std::vector<std::string> keys;
  for (const PackedFile& file : folder.files) keys.push_back(file.key);
  auto layout = TRY(slot_layout(keys));

  std::ostringstream out;
  out << "// Generated by corvan_pack_assets from the launcher page's folder. Do not edit.\n"
      << "#include <cstdint>\n#include <string_view>\n\n#include \"manifest/packed_assets.h\"\n\n"
      << "namespace corvan::manifest::generated {\nnamespace {\n\n";
  for (std::size_t i = 0; i < folder.files.size(); ++i) {
    const PackedFile& file = folder.files[i];
    out << "// " << file.key << ": " << file.size << " bytes, " << file.brotli.size() << " compressed\n"
        << "constexpr std::uint8_t kBrotli" << i << "[] = {" << cpp_byte_list(file.brotli) << "};\n"
        << hash_array_definition("kPageHashes" + std::to_string(i), file.page_hashes) << "\n";
  }
  out << hash_array_definition("kGlobalHashes", folder.global_hashes);
  if (!folder.files.empty()) {
    out << "constexpr PackedAsset kAssets[] = {\n";
    for (std::size_t i = 0; i < folder.files.size(); ++i) {
      const PackedFile& file = folder.files[i];
      out << "    {" << cpp_string_view(file.key) << ", " << cpp_string_view(file.content_type) << ", kBrotli"
          << i << ", " << file.size << "u, " << (file.is_page ? "true" : "false") << ", "
          << span_or_empty("kPageHashes" + std::to_string(i), file.page_hashes.empty()) << "},\n";
    }
    out << "};\n";
  }
  out << "constexpr std::uint32_t kBucketSeeds[] = {" << comma_list(layout.bucket_seeds) << "};\n"
      << "constexpr std::int32_t kSlots[] = {" << comma_list(layout.slots) << "};\n\n"
      << "}  // namespace\n\n"
      << "const PackedAssetTable packed_assets{" << span_or_empty("kAssets", folder.files.empty())
      << ", kBucketSeeds, kSlots, " << span_or_empty("kGlobalHashes", folder.global_hashes.empty())
      << "};\n\n"
      << "}  // namespace corvan::manifest::generated\n";
  return out.str();
}

}  // namespace corvan::manifest_gen
