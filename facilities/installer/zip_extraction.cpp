#include "installer/zip_extraction.h"

#include <zip.h>

#include <array>
#include <memory>
#include <string>
#include <system_error>

#include "installer/archive_entry_path.h"
#include "platform/system/new_file.h"
#include "support/try.h"

namespace corvan::installer {
namespace {

constexpr std::size_t kCopyBufferBytes = 64 * 1024;

// The file type bits of a Unix mode, as archives made on Unix carry it in an entry's upper attributes.
constexpr zip_uint32_t kUnixFileType = 0170000;
constexpr zip_uint32_t kUnixSymbolicLink = 0120000;

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

std::string zip_message(zip_error_t* error) {
  const char* text = zip_error_strerror(error);
  return text != nullptr ? text : "unreadable archive";
}

Result<Archive> open_archive(std::span<const std::uint8_t> bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The source only reads the caller's buffer (no copy, never freed by libzip).
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    std::string message = zip_message(&error);
    zip_error_fini(&error);
    return fail(std::move(message));
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) {
    zip_source_free(source);
    std::string message = zip_message(&error);
    zip_error_fini(&error);
    return fail(std::move(message));
  }
  zip_error_fini(&error);
  return Archive(archive);
}

bool is_symbolic_link_entry(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
  return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & kUnixFileType) == kUnixSymbolicLink;
}

std::unexpected<Error> system_failure(std::errc error) {
  return fail(std::make_error_code(error).message());
}

// Creates each folder of the path below `folder` that does not exist yet. A name taken by a file
// fails; nothing here follows a symbolic link, because extraction never creates one.
Result<std::filesystem::path> make_folders(const std::filesystem::path& folder,
                                           std::span<const std::string> components) {
  std::filesystem::path current = folder;
  for (const std::string& component : components) {
    current /= component;
    auto created = TRY(system::create_private_folder(current));
    if (created) continue;
    std::error_code error;
    const auto status = std::filesystem::symlink_status(current, error);
    if (error) return fail(error.message());
    if (!std::filesystem::is_directory(status)) return system_failure(std::errc::not_a_directory);
  }
  return current;
}

// Copies the entry to the new file; with `kept`, also appends its bytes there.
Result<void> copy_entry(zip_t* archive, zip_uint64_t index, const std::filesystem::path& target,
                        std::vector<std::uint8_t>* kept) {
  Entry entry(zip_fopen_index(archive, index, 0));
  if (!entry) return fail(zip_message(zip_get_error(archive)));
  auto file = TRY(system::NewFile::create(target));
  std::array<std::uint8_t, kCopyBufferBytes> buffer{};
  while (true) {
    const zip_int64_t read = zip_fread(entry.get(), buffer.data(), buffer.size());
    if (read < 0) return fail(zip_message(zip_file_get_error(entry.get())));
    if (read == 0) break;
    const auto chunk = std::span(buffer).first(static_cast<std::size_t>(read));
    if (auto written = file.write(chunk); !written) return written;
    if (kept != nullptr) kept->insert(kept->end(), chunk.begin(), chunk.end());
  }
  return file.close();
}

}  // namespace

Result<ExtractedInstaller> extract_installer_from_zip(std::span<const std::uint8_t> bytes,
                                                      const std::filesystem::path& folder) {
  auto archive = TRY(open_archive(bytes));
  const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < entries; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw_name = zip_get_name(archive.get(), index, ZIP_FL_ENC_GUESS);
    if (raw_name == nullptr) return fail(zip_message(zip_get_error(archive.get())));
    const std::string_view name = raw_name;
    auto path = TRY(archive_entry_path(name));
    if (is_symbolic_link_entry(archive.get(), index)) {
      return fail("archive entry `" + std::string(name) + "` refused: symbolic link");
    }
    if (path.is_directory) {
      TRY(make_folders(folder, path.components));
      continue;
    }
    const auto parents = std::span<const std::string>(path.components).first(path.components.size() - 1);
    auto parent = TRY(make_folders(folder, parents));
    const std::filesystem::path target = parent / path.components.back();
    const auto kind = installer_kind_of_file_name(path.components.back());
    std::vector<std::uint8_t> installer_bytes;
    TRY(copy_entry(archive.get(), index, target, kind ? &installer_bytes : nullptr));
    if (kind) return ExtractedInstaller{target, *kind, std::move(installer_bytes)};
  }
  return fail(std::string(installer_not_in_archive_message));
}

}  // namespace corvan::installer
