// Layout of the asset data that the build generates from the launcher page's folder. The generated
// source defines generated::packed_assets; AssetTable reads it. Everything here is constant data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "manifest/hash_source.h"

namespace corvan::manifest {

struct PackedAsset {
  std::string_view key;                     // request path, "/" + path inside the folder
  std::string_view content_type;            // e.g. "text/html"
  std::span<const std::uint8_t> brotli;     // the file as one brotli stream
  std::size_t size;                         // the file's size, which decompression must reproduce exactly
  bool has_page_hashes;                     // an HTML page: page_hashes is its list (possibly empty)
  std::span<const HashSource> page_hashes;  // the page's inline script and style hashes
};

struct PackedAssetTable {
  std::span<const PackedAsset> assets;  // in key order
  // 2^k slots, each an index into assets or -1, found by asset_slot() through 2^j bucket seeds that
  // leave no two keys in one slot.
  std::span<const std::uint32_t> bucket_seeds;
  std::span<const std::int32_t> slots;
  std::span<const HashSource> global_hashes;  // one script hash per JavaScript file, for every page
};

namespace generated {
extern const PackedAssetTable packed_assets;
}

}  // namespace corvan::manifest
