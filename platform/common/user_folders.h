// The per-user folders of the XDG base directory conventions, which Linux desktops follow.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.h"

namespace corvan::host {

// Reads one environment variable; none when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process's own environment.
EnvironmentLookup process_environment();

// The folder named by `variable` when it holds an absolute path (the conventions ignore relative
// ones), otherwise $HOME joined with `home_fallback` (e.g. ".local/share"). Fails when neither gives
// an absolute path.
Result<std::filesystem::path> xdg_folder(const EnvironmentLookup& environment, std::string_view variable,
                                         std::string_view home_fallback);

}  // namespace corvan::host
