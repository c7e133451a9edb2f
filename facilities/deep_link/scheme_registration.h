// register_schemes: the program becomes the user's handler of its URL schemes, rewritten at every start
// so that the registration always names the executable started last, and never removed.
// Linux (scheme_registration.cpp): a desktop entry "<identifier>.desktop" in $XDG_DATA_HOME/applications,
// its icon in the user's hicolor icon theme, and the default handler of each scheme in
// $XDG_CONFIG_HOME/mimeapps.list.
// Windows (platform/system/win32/scheme_registration.cpp): the scheme's class key under
// HKEY_CURRENT_USER\Software\Classes; the folders and the icon below are not used there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "support/error.h"

namespace corvan::deep_link {

struct SchemeRegistration {
  std::string identifier;
  std::filesystem::path executable;   // the running program's full path
  std::filesystem::path data_home;    // $XDG_DATA_HOME
  std::filesystem::path config_home;  // $XDG_CONFIG_HOME
  std::span<const std::uint8_t> icon_png;
};

struct RegistrationFiles {
  std::filesystem::path desktop_entry;  // <data_home>/applications/<identifier>.desktop
  std::filesystem::path icon;           // <data_home>/icons/hicolor/128x128/apps/<identifier>.png
  std::filesystem::path mimeapps_list;  // <config_home>/mimeapps.list
};

// Linux: where the registration goes; fails for an identifier that cannot be a file name and when a
// folder is not known (empty).
Result<RegistrationFiles> registration_files(const SchemeRegistration& registration);

// Linux: writes the icon, the desktop entry and the defaults, each file replaced atomically, in that
// order. Windows: writes the registry values of each scheme in turn. The first failure ends the
// registration and is returned; what was written until then stays.
Result<void> register_schemes(const SchemeRegistration& registration, std::span<const std::string> schemes);

// The 128 × 128 application icon, compiled in.
std::span<const std::uint8_t> application_icon_png();

}  // namespace corvan::deep_link
