// corvan_pack_assets ROOT OUTPUT [FILE...]
// Packs the files (paths relative to ROOT; every file under ROOT when none are given) into the C++
// source OUTPUT that defines the shell's compiled-in asset table.
#include <cstdio>
#include <string>
#include <vector>

#include "asset_packer.h"
#include "cpp_source.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: corvan_pack_assets ROOT OUTPUT [FILE...]\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const std::string output = argv[2];
  std::vector<std::string> files(argv + 3, argv + argc);
  if (files.empty()) {
    auto listed = corvan::manifest_gen::list_files(root);
    if (!listed) {
      std::fprintf(stderr, "corvan_pack_assets: %s\n", listed.error().message.c_str());
      return 1;
    }
    files = std::move(*listed);
  }
  auto folder = corvan::manifest_gen::pack_folder(root, files);
  if (!folder) {
    std::fprintf(stderr, "corvan_pack_assets: %s\n", folder.error().message.c_str());
    return 1;
  }
  auto source = corvan::manifest_gen::asset_table_source(*folder);
  if (!source) {
    std::fprintf(stderr, "corvan_pack_assets: %s\n", source.error().message.c_str());
    return 1;
  }
  std::string error;
  if (!corvan::manifest_gen::write_file_atomically(output, *source, error)) {
    std::fprintf(stderr, "corvan_pack_assets: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
