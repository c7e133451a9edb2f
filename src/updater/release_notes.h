// Release notes as the page shows them: one display line per non-empty line of the notes text, with
// list markers and surrounding white space removed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvan::updater {

// Splits the notes at line feeds (a carriage return right before a line feed goes with it). Each line
// loses its Unicode white space at both ends, then every leading "-", "*" and "•" (U+2022), then white
// space at both ends again; lines left empty are dropped. Bytes that are not valid UTF-8 count as
// ordinary characters, never as white space.
std::vector<std::string> release_note_lines(std::string_view notes);

}  // namespace corvan::updater
