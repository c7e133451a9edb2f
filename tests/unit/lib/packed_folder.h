// An asset table packed from files the test writes, the way the build packs the launcher's folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "asset_packer.h"
#include "manifest/asset_table.h"

namespace corvan::app::testing_support {

class PackedFolder {
 public:
  // files: path inside the folder → content.
  explicit PackedFolder(const std::map<std::string, std::string>& files) {
    root_ = std::filesystem::temp_directory_path() /
            ("corvan-lib-assets-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::create_directories(root_);
    std::vector<std::string> paths;
    for (const auto& [path, content] : files) {
      std::filesystem::create_directories((root_ / path).parent_path());
      std::ofstream(root_ / path, std::ios::binary) << content;
      paths.push_back(path);
    }
    auto packed = manifest_gen::pack_folder(root_, paths);
    if (!packed) {
      ADD_FAILURE() << packed.error().message;
      return;
    }
    folder_ = std::move(*packed);
    std::vector<std::string> keys;
    for (const auto& file : folder_.files) keys.push_back(file.key);
    auto layout = manifest_gen::slot_layout(keys);
    if (!layout) {
      ADD_FAILURE() << layout.error().message;
      return;
    }
    layout_ = std::move(*layout);
    for (const auto& hash : folder_.global_hashes) global_hashes_.push_back({hash.kind, hash.value});
    page_hashes_.resize(folder_.files.size());
    for (std::size_t i = 0; i < folder_.files.size(); ++i) {
      for (const auto& hash : folder_.files[i].page_hashes)
        page_hashes_[i].push_back({hash.kind, hash.value});
    }
    for (std::size_t i = 0; i < folder_.files.size(); ++i) {
      const auto& file = folder_.files[i];
      assets_.push_back({file.key, file.content_type, file.brotli, file.size, file.is_page, page_hashes_[i]});
    }
    table_ = manifest::PackedAssetTable{assets_, layout_.bucket_seeds, layout_.slots, global_hashes_};
  }
  ~PackedFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  PackedFolder(const PackedFolder&) = delete;
  PackedFolder& operator=(const PackedFolder&) = delete;

  manifest::AssetTable table() const { return manifest::AssetTable(table_); }

 private:
  static int& counter() {
    static int next = 0;
    return next;
  }

  std::filesystem::path root_;
  manifest_gen::PackedFolder folder_;
  manifest_gen::SlotLayout layout_;
  std::vector<manifest::HashSource> global_hashes_;
  std::vector<std::vector<manifest::HashSource>> page_hashes_;
  std::vector<manifest::PackedAsset> assets_;
  manifest::PackedAssetTable table_{};
};

}  // namespace corvan::app::testing_support
