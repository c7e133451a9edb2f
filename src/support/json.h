// JSON reading and writing on nlohmann::json, in the forms the shell relies on.
//
// Writing: every JSON text the shell builds itself (host info record, event details, files it writes)
// is canonical: compact, object members in byte-wise ascending key order, strings escaped as JSON
// requires and everything else written as UTF-8. Invalid UTF-8 in a string is written as U+FFFD rather
// than failing, so a stray byte from the outside never stops the shell from answering.
//
// Reading: parse_json never throws. It accepts exactly one JSON text (no comments, nothing after it),
// bounds the nesting depth, and can refuse an object that names a member twice, which the update
// manifest requires because two "version" members could otherwise mean different things to different
// readers.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "support/error.h"

namespace corvan {

struct JsonReadOptions {
  // Refuse an object that has two members with the same name. When false, the last one wins.
  bool reject_duplicate_members = false;
  // Deepest nesting of arrays and objects accepted; the outermost array or object is level 1.
  std::size_t max_depth = 128;
};

// Parses one JSON text. The error carries the reader's description of what is wrong and where.
Result<nlohmann::json> parse_json(std::string_view text, const JsonReadOptions& options = {});

// The canonical text of a value: compact, keys in byte-wise ascending order, non-ASCII as UTF-8,
// invalid UTF-8 replaced by U+FFFD.
std::string canonical_json(const nlohmann::json& value);

}  // namespace corvan
