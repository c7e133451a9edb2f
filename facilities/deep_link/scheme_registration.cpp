#include "deep_link/scheme_registration.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include "deep_link/desktop_entry.h"
#include "deep_link/mimeapps_list.h"
#include "support/atomic_file.h"
#include "support/read_file.h"
#include "support/try.h"

namespace corvan::deep_link {
namespace {

Result<void> make_directories(const std::filesystem::path& directory) {
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) return fail("cannot create " + directory.string() + ": " + error.message());
  return {};
}

Result<void> write_file(const std::filesystem::path& path, std::string_view content) {
  if (auto made = make_directories(path.parent_path()); !made) return made;
  return replace_file_atomically(path, content);
}

bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

Result<RegistrationFiles> registration_files(const SchemeRegistration& registration) {
  if (!is_plain_file_name(registration.identifier)) return fail("the identifier cannot name a file");
  if (registration.data_home.empty() || registration.config_home.empty())
    return fail("no data or configuration folder for the desktop entry");
  return RegistrationFiles{
      .desktop_entry = registration.data_home / "applications" / (registration.identifier + ".desktop"),
      .icon = registration.data_home / "icons" / "hicolor" / "128x128" / "apps" /
              (registration.identifier + ".png"),
      .mimeapps_list = registration.config_home / "mimeapps.list",
  };
}

Result<void> register_schemes(const SchemeRegistration& registration, std::span<const std::string> schemes) {
  auto files = TRY(registration_files(registration));

  const std::string_view icon(reinterpret_cast<const char*>(registration.icon_png.data()),
                              registration.icon_png.size());
  if (auto written = write_file(files.icon, icon); !written) return written;

  auto entry = TRY(scheme_handler_entry(
      {.identifier = registration.identifier, .executable = registration.executable, .icon = files.icon},
      schemes));
  if (auto written = write_file(files.desktop_entry, entry); !written) return written;

  // A list that exists but cannot be read fails, so that it is never replaced by one that lost its
  // other lines; a missing one starts empty.
  auto existing = TRY(read_file_if_present(files.mimeapps_list));
  std::vector<std::string> mime_types;
  for (const std::string& scheme : schemes) mime_types.push_back(scheme_mime_type(scheme));
  return write_file(files.mimeapps_list, with_default_application(existing.value_or(""), mime_types,
                                                                  files.desktop_entry.filename().native()));
}

}  // namespace corvan::deep_link
