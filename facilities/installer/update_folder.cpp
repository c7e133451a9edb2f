#include "installer/update_folder.h"

#include <sodium.h>

#include <system_error>

#include "platform/system/new_file.h"
#include "support/try.h"
#include "update_client/sodium_init.h"

namespace corvan::installer {
namespace {

constexpr std::string_view kSuffixAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

std::uint32_t sodium_uniform_random(std::uint32_t upper) {
  // Initialisation only fails without a random source, which randombytes would report itself.
  static_cast<void>(update_client::ensure_sodium());
  return randombytes_uniform(upper);
}

std::string random_folder_suffix(const UniformRandom& uniform) {
  std::string suffix;
  suffix.reserve(folder_suffix_length);
  for (std::size_t i = 0; i < folder_suffix_length; ++i) {
    const std::uint32_t index = uniform(static_cast<std::uint32_t>(kSuffixAlphabet.size()));
    suffix += kSuffixAlphabet[index % kSuffixAlphabet.size()];
  }
  return suffix;
}

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

Result<std::filesystem::path> create_update_folder(const std::filesystem::path& temp_directory,
                                                   std::string_view app_name, std::string_view version,
                                                   const std::function<std::string()>& next_suffix) {
  const std::string stem = std::string(app_name) + "-" + std::string(version) + "-updater-";
  if (!is_plain_file_name(stem)) return fail("unusable name for the update folder: " + stem);
  for (int attempt = 0; attempt < folder_name_attempts; ++attempt) {
    const std::string name = stem + next_suffix();
    if (!is_plain_file_name(name)) return fail("unusable name for the update folder: " + name);
    std::filesystem::path folder = temp_directory / name;
    // Anything already there, a symbolic link included, takes the name: the folder is always new and
    // ours.
    auto created = TRY(system::create_private_folder(folder));
    if (created) return folder;
  }
  return fail(std::make_error_code(std::errc::file_exists).message());
}

}  // namespace corvan::installer
