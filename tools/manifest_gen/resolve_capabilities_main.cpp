// corvan_resolve_capabilities ORIGIN OUTPUT [--permissions FILE...] [--capabilities FILE...]
// Resolves capability records against the permission sections into the C++ source OUTPUT that defines
// the shell's compiled-in grants. ORIGIN is the default web origin the records' URLs refer to.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "manifest_gen/capability_resolver.h"
#include "manifest_gen/cpp_source.h"
#include "support/read_file.h"

namespace {

int failed(const std::string& message) {
  std::fprintf(stderr, "corvan_resolve_capabilities: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corvan::manifest_gen;
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: corvan_resolve_capabilities ORIGIN OUTPUT [--permissions FILE...] "
                 "[--capabilities FILE...]\n");
    return 2;
  }
  auto origin = default_origin_forms(argv[1]);
  if (!origin) return failed(origin.error().message);
  const std::string output = argv[2];

  std::vector<PermissionSection> sections;
  std::vector<Capability> capabilities;
  enum class Reading { nothing, permission_files, capability_files } reading = Reading::nothing;
  for (int i = 3; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--permissions") {
      reading = Reading::permission_files;
      continue;
    }
    if (argument == "--capabilities") {
      reading = Reading::capability_files;
      continue;
    }
    const auto read = corvan::read_file(argv[i]);
    if (!read) return failed(read.error().message);
    const std::string& text = *read;
    if (reading == Reading::permission_files) {
      auto section = read_permission_section(text);
      if (!section) return failed(std::string(argument) + ": " + section.error().message);
      sections.push_back(std::move(*section));
    } else if (reading == Reading::capability_files) {
      auto capability = read_capability(text);
      if (!capability) return failed(std::string(argument) + ": " + capability.error().message);
      capabilities.push_back(std::move(*capability));
    } else {
      return failed("a file must follow --permissions or --capabilities: " + std::string(argument));
    }
  }
  auto access = resolve_capabilities(sections, capabilities, *origin);
  if (!access) return failed(access.error().message);
  std::string error;
  if (!write_file_atomically(output, grant_table_source(*access), error)) return failed(error);
  return 0;
}
