#include "manifest/asset_table.h"

#include <brotli/decode.h>

#include "manifest/asset_key_hash.h"

namespace corvan::manifest {

const PackedAsset* AssetTable::find(std::string_view key) const {
  const auto slots = packed_->slots;
  const auto seeds = packed_->bucket_seeds;
  if (slots.empty() || seeds.empty()) return nullptr;
  const std::int32_t index = slots[asset_slot(key, seeds.data(), seeds.size(), slots.size())];
  if (index < 0 || static_cast<std::size_t>(index) >= packed_->assets.size()) return nullptr;
  const PackedAsset& asset = packed_->assets[static_cast<std::size_t>(index)];
  return asset.key == key ? &asset : nullptr;
}

std::optional<Asset> AssetTable::get(std::string_view key) const {
  const PackedAsset* packed = find(key);
  if (packed == nullptr) return std::nullopt;
  Asset asset{packed->content_type, std::vector<std::uint8_t>(packed->size)};
  std::size_t decoded_size = asset.bytes.size();
  const BrotliDecoderResult result = BrotliDecoderDecompress(packed->brotli.size(), packed->brotli.data(),
                                                             &decoded_size, asset.bytes.data());
  // A stream that does not give back exactly the recorded size is damaged data; serve nothing rather
  // than a truncated file.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != packed->size) return std::nullopt;
  return asset;
}

std::optional<std::string_view> AssetTable::content_type(std::string_view key) const {
  const PackedAsset* packed = find(key);
  if (packed == nullptr) return std::nullopt;
  return packed->content_type;
}

std::vector<std::string_view> AssetTable::keys() const {
  std::vector<std::string_view> keys;
  keys.reserve(packed_->assets.size());
  for (const PackedAsset& asset : packed_->assets) keys.push_back(asset.key);
  return keys;
}

std::optional<std::span<const HashSource>> AssetTable::page_hashes(std::string_view key) const {
  const PackedAsset* packed = find(key);
  if (packed == nullptr || !packed->has_page_hashes) return std::nullopt;
  return packed->page_hashes;
}

std::vector<HashSource> AssetTable::hash_sources(std::string_view page_key) const {
  std::vector<HashSource> sources(packed_->global_hashes.begin(), packed_->global_hashes.end());
  if (const auto own = page_hashes(page_key)) sources.insert(sources.end(), own->begin(), own->end());
  return sources;
}

}  // namespace corvan::manifest
