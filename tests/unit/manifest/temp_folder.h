// A private temporary folder for one test, removed with everything in it when the test ends, and reading
// a file back.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "temp_dir.h"

namespace corvan::manifest::testing_support {

// The shared private temporary directory of the tests (tests/support/temp_dir.h).
using TempFolder = corvan::testing::TempDir;

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace corvan::manifest::testing_support
