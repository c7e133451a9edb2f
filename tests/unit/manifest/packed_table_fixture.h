// Turns a packer result into the run-time table layout in memory, so the packer and AssetTable can be
// tested together on folders made by the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "manifest/asset_table.h"
#include "manifest_gen/asset_packer.h"

namespace corvan::manifest::testing_support {

class InMemoryPackedTable {
 public:
  explicit InMemoryPackedTable(manifest_gen::PackedFolder folder) : folder_(std::move(folder)) {
    std::vector<std::string> keys;
    for (const auto& file : folder_.files) keys.push_back(file.key);
    auto layout = manifest_gen::slot_layout(keys);
    if (layout) {
      bucket_seeds_ = std::move(layout->bucket_seeds);
      slots_ = std::move(layout->slots);
    } else {
      ADD_FAILURE() << layout.error().message;
    }
    for (const auto& hash : folder_.global_hashes) global_.push_back({hash.kind, hash.value});
    page_hashes_.resize(folder_.files.size());
    for (std::size_t i = 0; i < folder_.files.size(); ++i) {
      for (const auto& hash : folder_.files[i].page_hashes)
        page_hashes_[i].push_back({hash.kind, hash.value});
    }
    for (std::size_t i = 0; i < folder_.files.size(); ++i) {
      const auto& file = folder_.files[i];
      assets_.push_back({file.key, file.content_type, file.brotli, file.size, file.is_page, page_hashes_[i]});
    }
    table_ = PackedAssetTable{assets_, bucket_seeds_, slots_, global_};
  }
  InMemoryPackedTable(const InMemoryPackedTable&) = delete;
  InMemoryPackedTable& operator=(const InMemoryPackedTable&) = delete;

  const PackedAssetTable& packed() const { return table_; }
  AssetTable table() const { return AssetTable(table_); }
  manifest_gen::PackedFolder& folder() { return folder_; }

 private:
  manifest_gen::PackedFolder folder_;
  std::vector<std::uint32_t> bucket_seeds_;
  std::vector<std::int32_t> slots_;
  std::vector<HashSource> global_;
  std::vector<std::vector<HashSource>> page_hashes_;
  std::vector<PackedAsset> assets_;
  PackedAssetTable table_{};
};

}  // namespace corvan::manifest::testing_support
