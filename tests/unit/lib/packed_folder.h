// An asset table packed from files the test writes, the way the build packs the launcher's folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../manifest/packed_table_fixture.h"
#include "manifest/asset_table.h"
#include "manifest_gen/asset_packer.h"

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
    table_.emplace(std::move(*packed));
  }
  ~PackedFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  PackedFolder(const PackedFolder&) = delete;
  PackedFolder& operator=(const PackedFolder&) = delete;

  manifest::AssetTable table() const {
    return table_ ? table_->table() : manifest::AssetTable(manifest::PackedAssetTable{});
  }

 private:
  static int& counter() {
    static int next = 0;
    return next;
  }

  std::filesystem::path root_;
  std::optional<manifest::testing_support::InMemoryPackedTable> table_;
};

}  // namespace corvan::app::testing_support
