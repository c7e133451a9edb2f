// The launcher page's files, compiled in as brotli streams and decompressed on every request.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "manifest/hash_source.h"
#include "manifest/packed_assets.h"

namespace corvan::manifest {

struct Asset {
  std::string_view content_type;
  std::vector<std::uint8_t> bytes;
};

// A read-only view of packed asset data; cheap to copy, safe to share between threads.
class AssetTable {
 public:
  // The table the build generated from the launcher page's folder.
  AssetTable() : AssetTable(generated::packed_assets) {}
  explicit AssetTable(const PackedAssetTable& packed) : packed_(&packed) {}

  // The file stored under key ("/index.html"), decompressed now; none for a key not in the table,
  // including "/" (choosing a fall-back page is the server's business).
  std::optional<Asset> get(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  std::optional<std::string_view> content_type(std::string_view key) const;
  std::vector<std::string_view> keys() const;

  // Script hashes applied to every page.
  std::span<const HashSource> global_hashes() const { return packed_->global_hashes; }
  // The page's own inline script and style hashes; none for a key that is not an HTML page.
  std::optional<std::span<const HashSource>> page_hashes(std::string_view key) const;
  // What a page's policy adds: the global hashes followed by the page's own (if it has a list).
  std::vector<HashSource> hash_sources(std::string_view page_key) const;

 private:
  const PackedAsset* find(std::string_view key) const;

  const PackedAssetTable* packed_;
};

}  // namespace corvan::manifest
