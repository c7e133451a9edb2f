// A stand-in for corvan.exe in the installer's tests under Wine: the installer packages it in the
// program's place, and the driver (run_installer_under_wine.py) reads what each start of it saw.
//
// Every start appends one JSON line to the file named by the environment variable CORVAN_STAND_IN_LOG:
//   {"event":"start","arguments":[...],"bundle_type":"nsis" or null,"image":<hash of its own file>}
// Its start arguments are those of the command line after the program path, minus the control
// arguments below (which the driver adds and the relaunch must not see):
//   --stand-in-installer=<path>  hands over to that NSIS installer as the shell does: the parameters of
//                                the passive mode with relaunch and this start's arguments, started
//                                through the system shell; then records {"event":"handed-off"}
//   --stand-in-msi=<path>        hands over to that MSI package as the shell does: the Windows Installer
//                                with the parameters of the passive mode with relaunch
//   --stand-in-exit-on-text=<t>  keeps running until a window of any program shows the text <t> (the
//                                installer's "waiting for the program" line), then records
//                                {"event":"exit","image":<hash of its own file now>} and ends with 0,
//                                so the driver can tell that the installer waited for it and whether
//                                its file was replaced while it ran
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/installer_launcher.h"
#include "installer/installer_parameters.h"
#include "platform/system/bundle_type.h"
#include "platform/system/command_line.h"
#include "platform/system/executable_path.h"
#include "platform/system/win32/wide_text.h"

namespace {

constexpr std::string_view kInstallerOption = "--stand-in-installer=";
constexpr std::string_view kMsiOption = "--stand-in-msi=";
constexpr std::string_view kExitOption = "--stand-in-exit-on-text=";

// FNV-1a over the file's bytes: enough to tell two builds of the file apart.
std::uint64_t file_hash(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::uint64_t hash = 14695981039346656037ull;
  for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) {
    hash ^= static_cast<unsigned char>(*it);
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string own_image_hash() {
  const auto path = corvan::system::executable_path();
  return path ? std::to_string(file_hash(*path)) : std::string("unknown");
}

struct TextSearch {
  std::wstring text;
  bool found = false;
};

// WM_GETTEXT, which the system carries across processes, with a limit so that a hung window does not
// stop the search.
BOOL CALLBACK look_at_child(HWND window, LPARAM search_address) {
  auto& search = *reinterpret_cast<TextSearch*>(search_address);
  wchar_t text[512] = {};
  DWORD_PTR length = 0;
  if (SendMessageTimeoutW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text),
                          SMTO_ABORTIFHUNG, 1000, &length) != 0 &&
      search.text == text)
    search.found = true;
  return search.found ? FALSE : TRUE;
}

BOOL CALLBACK look_at_window(HWND window, LPARAM search_address) {
  look_at_child(window, search_address);
  EnumChildWindows(window, look_at_child, search_address);
  return reinterpret_cast<TextSearch*>(search_address)->found ? FALSE : TRUE;
}

bool some_window_shows(const std::wstring& text) {
  TextSearch search{text};
  EnumWindows(look_at_window, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool append_record(const nlohmann::json& record) {
  const wchar_t* log = _wgetenv(L"CORVAN_STAND_IN_LOG");
  if (log == nullptr) return false;
  std::ofstream out(std::filesystem::path(log), std::ios::app | std::ios::binary);
  out << record.dump() << '\n';
  return static_cast<bool>(out);
}

}  // namespace

int wmain() {
  std::vector<std::string> arguments = corvan::system::program_arguments(0, nullptr);
  if (!arguments.empty()) arguments.erase(arguments.begin());
  std::optional<std::string> installer;
  std::optional<std::string> msi;
  std::optional<std::string> exit_text;
  std::vector<std::string> start_arguments;
  for (const std::string& argument : arguments) {
    if (argument.starts_with(kInstallerOption)) {
      installer = argument.substr(kInstallerOption.size());
    } else if (argument.starts_with(kMsiOption)) {
      msi = argument.substr(kMsiOption.size());
    } else if (argument.starts_with(kExitOption)) {
      exit_text = argument.substr(kExitOption.size());
    } else {
      start_arguments.push_back(argument);
    }
  }

  const auto bundle_type = corvan::system::recorded_bundle_type();
  if (!append_record({{"event", "start"},
                      {"arguments", start_arguments},
                      {"bundle_type", bundle_type ? nlohmann::json(*bundle_type) : nlohmann::json()},
                      {"image", own_image_hash()}}))
    return 3;

  if (installer || msi) {
    corvan::installer::InstallerCommandOptions options;
    options.start_arguments = start_arguments;
    corvan::installer::InstallerLaunch launch;
    if (installer) {
      launch = {*installer, corvan::installer::nsis_parameters(options)};
    } else {
      const wchar_t* system_root = _wgetenv(L"SYSTEMROOT");
      launch = {corvan::installer::msiexec_program(
                    system_root ? std::optional(corvan::system::utf8_of(system_root)) : std::nullopt),
                corvan::installer::msi_parameters(*msi, options)};
    }
    corvan::installer::SystemLauncher launcher;
    const auto launched = launcher.launch(launch);
    append_record({{"event", "handed-off"}, {"error", launched ? "" : launched.error().message}});
    if (!launched) return 4;
  }
  if (exit_text) {
    const std::wstring text = corvan::system::wide_of(*exit_text);
    while (!some_window_shows(text)) Sleep(50);
    append_record({{"event", "exit"}, {"image", own_image_hash()}});
  }
  return 0;
}
