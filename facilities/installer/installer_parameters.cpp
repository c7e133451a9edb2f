#include "installer/installer_parameters.h"

#include <algorithm>
#include <cstddef>

namespace corvan::installer {

Result<InstallMode> parse_install_mode(std::string_view text) {
  if (text == "basicUi") return InstallMode::basic_ui;
  if (text == "quiet") return InstallMode::quiet;
  if (text == "passive") return InstallMode::passive;
  return fail("unknown install mode `" + std::string(text) + "`");
}

std::optional<std::string_view> nsis_mode_argument(InstallMode mode) {
  switch (mode) {
    case InstallMode::basic_ui:
      return std::nullopt;
    case InstallMode::quiet:
      return "/S";
    case InstallMode::passive:
      return "/P";
  }
  return std::nullopt;
}

std::string_view msi_mode_argument(InstallMode mode) {
  switch (mode) {
    case InstallMode::basic_ui:
      return "/qb+";
    case InstallMode::quiet:
      return "/quiet";
    case InstallMode::passive:
      return "/passive";
  }
  return "/passive";
}

std::string quote_nsis_argument(std::string_view argument) {
  const bool enclose = argument.empty() || argument.find_first_of(" \t/") != std::string_view::npos;
  std::string quoted;
  quoted.reserve(argument.size() + 8);
  if (enclose) quoted += '"';
  std::size_t backslashes = 0;  // the run of backslashes just written
  for (std::size_t i = 0; i < argument.size(); ++i) {
    const char c = argument[i];
    if (c == '\\') {
      ++backslashes;
      quoted += c;
      continue;
    }
    if (c == '"') {
      // The run before a quote is doubled, then the quote itself is escaped.
      quoted.append(backslashes + 1, '\\');
      quoted += c;
    } else if (c == '/') {
      // NSIS's own parser reads a quoted token up to the next quote, escaped or not, and looks for its
      // switches (/S, /NCRC, /D=) at the start of every token, so an argument holding a quote can make
      // any later "/" start one. Every run of slashes therefore stands between a closing and an
      // opening quote, which CommandLineToArgvW drops: wherever NSIS's tokens begin, a slash is
      // preceded and followed by a quote or another slash, which makes none of its switches. The
      // backslashes before the closing quote are doubled so that they stay backslashes.
      quoted.append(backslashes, '\\');
      const std::size_t end = std::min(argument.find_first_not_of('/', i), argument.size());
      quoted += '"';
      quoted.append(end - i, '/');
      quoted += '"';
      i = end - 1;
    } else {
      quoted += c;
    }
    backslashes = 0;
  }
  if (enclose) {
    // A run right before the closing quote is doubled so that it does not escape the quote.
    quoted.append(backslashes, '\\');
    quoted += '"';
  }
  return quoted;
}

namespace {

// The argument enclosed in quotes by the usual Windows convention: each quote escaped with a
// backslash, the backslashes before a quote (and before the closing one) doubled.
std::string enclose_windows_argument(std::string_view argument) {
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
    } else {
      if (c == '"') quoted.append(backslashes + 1, '\\');
      backslashes = 0;
    }
    quoted += c;
  }
  quoted.append(backslashes, '\\');
  return quoted + '"';
}

// Windows Installer reads a quoted property value with each doubled quote as one quote.
std::string double_quotes(std::string_view text) {
  std::string doubled;
  doubled.reserve(text.size() + 8);
  for (const char c : text) {
    doubled += c;
    if (c == '"') doubled += '"';
  }
  return doubled;
}

}  // namespace

std::string launch_app_argument(std::string_view argument) {
  if (argument.empty()) return "\"\"\"\"";
  constexpr std::string_view kNeedsQuotes = " \t\"";
  if (argument.find_first_of(kNeedsQuotes) == std::string_view::npos) return std::string(argument);
  // -name=value keeps its name outside the quotes, when the name needs none itself.
  const std::size_t equals = argument.find('=');
  std::size_t head = 0;
  if (argument.starts_with('-') && equals != std::string_view::npos &&
      argument.substr(0, equals).find_first_of(kNeedsQuotes) == std::string_view::npos) {
    head = equals + 1;
  }
  return std::string(argument.substr(0, head)) +
         double_quotes(enclose_windows_argument(argument.substr(head)));
}

std::vector<std::string> nsis_parameters(const InstallerCommandOptions& options) {
  std::vector<std::string> parameters;
  if (const auto mode = nsis_mode_argument(options.mode)) parameters.emplace_back(*mode);
  parameters.emplace_back("/UPDATE");
  if (options.relaunch) {
    if (options.mode != InstallMode::basic_ui) parameters.emplace_back("/R");
    parameters.emplace_back("/ARGS");
    for (const std::string& argument : options.start_arguments)
      parameters.push_back(quote_nsis_argument(argument));
  }
  parameters.insert(parameters.end(), options.installer_args.begin(), options.installer_args.end());
  return parameters;
}

std::vector<std::string> msi_parameters(std::string_view msi_path, const InstallerCommandOptions& options) {
  std::vector<std::string> parameters{"/i", "\"" + std::string(msi_path) + "\"",
                                      std::string(msi_mode_argument(options.mode)), "/promptrestart"};
  parameters.insert(parameters.end(), options.installer_args.begin(), options.installer_args.end());
  if (options.relaunch) {
    parameters.emplace_back("AUTOLAUNCHAPP=True");
    std::vector<std::string> prepared;
    prepared.reserve(options.start_arguments.size());
    for (const std::string& argument : options.start_arguments)
      prepared.push_back(launch_app_argument(argument));
    parameters.push_back("LAUNCHAPPARGS=\"" + join_parameters(prepared) + "\"");
  }
  return parameters;
}

std::string msiexec_program(const std::optional<std::string>& system_root) {
  if (!system_root) return "msiexec.exe";
  return *system_root + "\\System32\\msiexec.exe";
}

std::string join_parameters(std::span<const std::string> parameters) {
  std::string joined;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += parameters[i];
  }
  return joined;
}

}  // namespace corvan::installer
