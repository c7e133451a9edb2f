// Helpers for the installer hand-off tests: the shared private temporary folder, file reading, ZIP archives
// built in memory with libzip, and packages of each kind.
#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "temp_dir.h"

#ifdef _WIN32
#include "platform/system/win32/system_message.h"
#include "platform/system/win32/wide_text.h"
#endif

namespace corvan::installer::testing {

using Bytes = std::vector<std::uint8_t>;

using corvan::testing::TempDir;

// The system's own texts for the failures the tests provoke: the C library's on Linux, the Windows
// message table's on Windows.
#ifdef _WIN32
inline std::string path_not_found_message() {
  return system::win32::system_message(ERROR_PATH_NOT_FOUND);
}
inline std::string file_exists_message() {
  return system::win32::system_message(ERROR_FILE_EXISTS);
}
#else
inline std::string path_not_found_message() {
  return "No such file or directory";
}
inline std::string file_exists_message() {
  return "File exists";
}
#endif

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// Entries of the folder, relative with "/" between names on every system, sorted (folders end with "/").
inline std::vector<std::string> listing(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::string name = std::filesystem::relative(entry.path(), folder).generic_string();
    if (entry.is_directory()) name += "/";
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct ZipEntry {
  std::string name;
  std::string content;  // ignored for folders (names ending in "/")
  bool symbolic_link = false;
};

// A ZIP archive with the entries in this order, made by libzip in a scratch file.
inline Bytes make_zip(const std::vector<ZipEntry>& entries) {
  TempDir scratch;
  const std::filesystem::path file = scratch.path() / "archive.zip";
  int error = 0;
  zip_t* archive = zip_open(file.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr);
  if (archive == nullptr) return {};
  for (const ZipEntry& entry : entries) {
    zip_int64_t index = -1;
    if (entry.name.ends_with('/')) {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
      index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    }
    EXPECT_GE(index, 0) << entry.name << ": " << zip_strerror(archive);
    if (entry.symbolic_link && index >= 0) {
      // A Unix mode: a symbolic link (file type 0120000), permissions 0777.
      const zip_uint32_t mode = 0120000 | 0777;
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       mode << 16);
    }
  }
  EXPECT_EQ(zip_close(archive), 0);
  const std::string content = read_file(file);
  return bytes_of(content);
}

inline Bytes nsis_package(std::string_view rest = "installer body") {
  return bytes_of("MZ" + std::string(rest));
}

inline Bytes msi_package() {
  Bytes bytes{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  for (char c : std::string_view("msi body")) bytes.push_back(static_cast<std::uint8_t>(c));
  return bytes;
}

}  // namespace corvan::installer::testing
