#include "window_state/placement_file.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "support/json.h"

namespace corvan::window_state {
namespace {

// A label as a JSON string; a label that is not UTF-8 gets U+FFFD rather than failing.
std::string json_string(std::string_view label) {
  return nlohmann::json(std::string(label)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string boolean_text(bool value) {
  return value ? "true" : "false";
}

void write_placement(std::string& out, const WindowPlacement& placement) {
  out += "{\n";
  out += "    \"width\": " + std::to_string(placement.width) + ",\n";
  out += "    \"height\": " + std::to_string(placement.height) + ",\n";
  out += "    \"x\": " + std::to_string(placement.x) + ",\n";
  out += "    \"y\": " + std::to_string(placement.y) + ",\n";
  out += "    \"prev_x\": " + std::to_string(placement.prev_x) + ",\n";
  out += "    \"prev_y\": " + std::to_string(placement.prev_y) + ",\n";
  out += "    \"maximized\": " + boolean_text(placement.maximized) + ",\n";
  out += "    \"visible\": " + boolean_text(placement.visible) + ",\n";
  out += "    \"decorated\": " + boolean_text(placement.decorated) + ",\n";
  out += "    \"fullscreen\": " + boolean_text(placement.fullscreen) + "\n";
  out += "  }";
}

const nlohmann::json* member(const nlohmann::json& object, std::string_view name) {
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

bool read_u32(const nlohmann::json& object, std::string_view name, std::uint32_t& out) {
  const nlohmann::json* value = member(object, name);
  if (value == nullptr || !value->is_number_unsigned()) return false;
  const auto number = value->get<std::uint64_t>();
  if (number > std::numeric_limits<std::uint32_t>::max()) return false;
  out = static_cast<std::uint32_t>(number);
  return true;
}

bool read_i32(const nlohmann::json& object, std::string_view name, std::int32_t& out) {
  const nlohmann::json* value = member(object, name);
  if (value == nullptr || !value->is_number_integer()) return false;
  std::int64_t number = 0;
  if (value->is_number_unsigned()) {
    const auto unsigned_number = value->get<std::uint64_t>();
    if (unsigned_number > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return false;
    number = static_cast<std::int64_t>(unsigned_number);
  } else {
    number = value->get<std::int64_t>();
  }
  if (number < std::numeric_limits<std::int32_t>::min() ||
      number > std::numeric_limits<std::int32_t>::max()) {
    return false;
  }
  out = static_cast<std::int32_t>(number);
  return true;
}

bool read_bool(const nlohmann::json& object, std::string_view name, bool& out) {
  const nlohmann::json* value = member(object, name);
  if (value == nullptr || !value->is_boolean()) return false;
  out = value->get<bool>();
  return true;
}

std::optional<WindowPlacement> read_placement(const nlohmann::json& object) {
  if (!object.is_object()) return std::nullopt;
  WindowPlacement placement;
  const bool complete = read_u32(object, "width", placement.width) &&
                        read_u32(object, "height", placement.height) && read_i32(object, "x", placement.x) &&
                        read_i32(object, "y", placement.y) && read_i32(object, "prev_x", placement.prev_x) &&
                        read_i32(object, "prev_y", placement.prev_y) &&
                        read_bool(object, "maximized", placement.maximized) &&
                        read_bool(object, "visible", placement.visible) &&
                        read_bool(object, "decorated", placement.decorated) &&
                        read_bool(object, "fullscreen", placement.fullscreen);
  if (!complete) return std::nullopt;
  return placement;
}

}  // namespace

std::string placement_file_text(const PlacementMap& placements) {
  if (placements.empty()) return "{}";
  std::string out = "{\n";
  bool first = true;
  for (const auto& [label, placement] : placements) {
    if (!first) out += ",\n";
    first = false;
    out += "  " + json_string(label) + ": ";
    write_placement(out, placement);
  }
  out += "\n}";
  return out;
}

std::optional<PlacementMap> read_placement_file(std::string_view text) {
  const auto parsed = parse_json(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  PlacementMap placements;
  for (const auto& [label, value] : parsed->items()) {
    auto placement = read_placement(value);
    if (!placement) return std::nullopt;
    placements.emplace(label, *placement);
  }
  return placements;
}

}  // namespace corvan::window_state
