#include "platform/common/user_folders.h"

#include <cstdlib>

namespace corvan::host {

EnvironmentLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

Result<std::filesystem::path> xdg_folder(const EnvironmentLookup& environment, std::string_view variable,
                                         std::string_view home_fallback) {
  if (const auto value = environment(variable); value && !value->empty()) {
    std::filesystem::path folder(*value);
    if (folder.is_absolute()) return folder;
  }
  if (const auto home = environment("HOME"); home && !home->empty()) {
    std::filesystem::path folder(*home);
    if (folder.is_absolute()) return folder / home_fallback;
  }
  return fail("no absolute " + std::string(variable) + " or HOME in the environment");
}

}  // namespace corvan::host
