// corvan_pack_assets [--set NAME=VALUE]... ROOT OUTPUT [FILE...]
// Packs the files (paths relative to ROOT; every file under ROOT when none are given) into the C++
// source OUTPUT that defines the shell's compiled-in asset table. Each --set writes VALUE, as a string
// literal, in place of __NAME__ in the JavaScript files.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "manifest_gen/asset_packer.h"
#include "manifest_gen/cpp_source.h"

int main(int argc, char** argv) {
  std::vector<corvan::manifest_gen::ScriptSetting> settings;
  int next = 1;
  while (next + 1 < argc && std::string_view(argv[next]) == "--set") {
    auto setting = corvan::manifest_gen::parse_script_setting(argv[next + 1]);
    if (!setting) {
      std::fprintf(stderr, "corvan_pack_assets: %s\n", setting.error().message.c_str());
      return 2;
    }
    settings.push_back(std::move(*setting));
    next += 2;
  }
  if (argc - next < 2) {
    std::fprintf(stderr, "usage: corvan_pack_assets [--set NAME=VALUE]... ROOT OUTPUT [FILE...]\n");
    return 2;
  }
  const std::filesystem::path root = argv[next];
  const std::string output = argv[next + 1];
  std::vector<std::string> files(argv + next + 2, argv + argc);
  if (files.empty()) {
    auto listed = corvan::manifest_gen::list_files(root);
    if (!listed) {
      std::fprintf(stderr, "corvan_pack_assets: %s\n", listed.error().message.c_str());
      return 1;
    }
    files = std::move(*listed);
  }
  auto folder = corvan::manifest_gen::pack_folder(root, files, settings);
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
