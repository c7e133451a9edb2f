#include "installer/installer_parameters.h"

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
  quoted.reserve(argument.size() + 2);
  if (enclose) quoted += '"';
  std::size_t backslashes = 0;  // the run of backslashes just written
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
    } else if (c == '"') {
      // The run before a quote is doubled, then the quote itself is escaped.
      quoted.append(backslashes + 1, '\\');
      backslashes = 0;
    } else {
      backslashes = 0;
    }
    quoted += c;
  }
  if (enclose) {
    // A run right before the closing quote is doubled so that it does not escape the quote.
    quoted.append(backslashes, '\\');
    quoted += '"';
  }
  return quoted;
}

std::string launch_app_argument(std::string_view argument) {
  if (argument.empty()) return "\"\"\"\"";
  if (argument.find_first_of(" \"") == std::string_view::npos) return std::string(argument);
  std::string escaped;
  escaped.reserve(argument.size() + 8);
  for (const char c : argument) {
    if (c == '"') {
      escaped += "\"\"\"\"";
    } else {
      escaped += c;
    }
  }
  const std::size_t equals = escaped.find('=');
  if (escaped.starts_with('-') && equals != std::string::npos) {
    return escaped.substr(0, equals) + "=\"\"" + escaped.substr(equals + 1) + "\"\"";
  }
  return "\"\"" + escaped + "\"\"";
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
