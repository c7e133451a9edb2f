// The window-state file: a JSON object from window label to WindowPlacement, written pretty-printed with
// two-space indentation, one member a line, "key": value, the placement's members in a fixed order:
//
//   {
//     "main": {
//       "width": 1280,
//       "height": 820,
//       "x": 100,
//       "y": 80,
//       "prev_x": 100,
//       "prev_y": 80,
//       "maximized": false,
//       "visible": true,
//       "decorated": true,
//       "fullscreen": false
//     }
//   }
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "window_state/window_placement.h"

namespace corvan::window_state {

inline constexpr std::string_view window_state_file_name = ".window-state.json";

using PlacementMap = std::map<std::string, WindowPlacement, std::less<>>;

// The file's text, labels in ascending order; an empty map is written as "{}". No final line break.
std::string placement_file_text(const PlacementMap& placements);

// The placements of a file's text, or none when the text is not exactly that form: a JSON object whose
// every value is an object holding all ten members with their JSON types and ranges (width and height
// unsigned 32-bit integers, the four positions signed 32-bit integers, the rest booleans). Other
// members are ignored. One unreadable state makes the whole file unreadable.
std::optional<PlacementMap> read_placement_file(std::string_view text);

}  // namespace corvan::window_state
