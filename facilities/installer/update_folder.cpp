#include "installer/update_folder.h"

#include <sodium.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <system_error>

#include "update_client/sodium_init.h"

namespace corvan::installer {
namespace {

constexpr std::string_view kSuffixAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string system_message(int error) {
  return std::error_code(error, std::generic_category()).message();
}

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

std::filesystem::path user_temp_directory(const std::optional<std::string>& tmpdir) {
  std::filesystem::path directory = tmpdir && !tmpdir->empty() ? std::filesystem::path(*tmpdir) : "/tmp";
  std::error_code error;
  auto absolute = std::filesystem::absolute(directory, error);
  return error ? directory : absolute;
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
  int last_error = EEXIST;
  for (int attempt = 0; attempt < folder_name_attempts; ++attempt) {
    const std::string name = stem + next_suffix();
    if (!is_plain_file_name(name)) return fail("unusable name for the update folder: " + name);
    std::filesystem::path folder = temp_directory / name;
    // mkdir fails with EEXIST for anything already there, a symbolic link included, so the folder is
    // always new and ours.
    if (::mkdir(folder.c_str(), 0700) == 0) return folder;
    last_error = errno;
    if (last_error != EEXIST) break;
  }
  return fail(system_message(last_error));
}

}  // namespace corvan::installer
