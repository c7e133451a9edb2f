// The user's default applications (mimeapps.list of the MIME Applications Associations
// specification): the group [Default Applications] maps a MIME type to the desktop entry that opens it.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace corvan::deep_link {

inline constexpr std::string_view default_applications_group = "[Default Applications]";

// The file's text with each MIME type's default set to `desktop_id` in [Default Applications]: an
// existing line for the type is replaced in place (later duplicates of it in that group are dropped), a
// missing one is added at the end of the group, and a missing group is added at the end of the file.
// Every other line and group stays exactly as it was.
std::string with_default_application(std::string_view existing, std::span<const std::string> mime_types,
                                     std::string_view desktop_id);

}  // namespace corvan::deep_link
