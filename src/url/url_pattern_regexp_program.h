// The compiled form of a URL pattern regular expression, shared by the parser, the compiler and the
// matching machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvan::url::pattern_impl {

// A character class in "v" mode: a union of items, or an intersection or subtraction of operands, any
// of which may be a nested class.
struct ClassItem {
  enum class Kind : std::uint8_t { range, escape, nested };
  Kind kind = Kind::range;
  char32_t low = 0;  // range (a single code point has low == high)
  char32_t high = 0;
  char escape = 0;         // 'd', 'D', 's', 'S', 'w' or 'W'
  std::size_t nested = 0;  // index into RegExpProgram::classes
};

struct ClassSet {
  enum class Operation : std::uint8_t { union_of, intersection, subtraction };
  Operation operation = Operation::union_of;
  bool negated = false;
  std::vector<ClassItem> items;
};

enum class Op : std::uint8_t {
  literal,         // x: the code point (simple-case-folded when ignoring case)
  any,             // "." without the dotAll flag
  char_class,      // x: class index
  split,           // try x first, then y
  jump,            // continue at x
  save,            // slot x = position
  reset_captures,  // slots [x, x + y) = unset (each repetition of a group starts without captures)
  assert_begin,
  assert_end,
  word_boundary,  // negated: \B
  lookahead,      // x: lookahead index; negated: (?!...)
  // An optional repetition of a body that can match nothing must not match nothing (ECMAScript's empty
  // check): mark records where it starts, check fails when nothing was consumed since. x: region index.
  mark,
  check,
  match,
};

struct Instruction {
  Op op = Op::match;
  bool negated = false;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
};

struct LookaheadBody {
  std::uint32_t entry = 0;  // first instruction
  std::uint32_t end = 0;    // one past its final match instruction
};

struct RegExpProgram {
  std::vector<Instruction> code;  // [0, main_end): the expression; then the lookahead bodies
  std::uint32_t main_end = 0;
  // Check regions: the instructions after a mark up to its check. region_of[pc] is the innermost region
  // holding pc, plus one (0: none); region_parent[r] the region enclosing region r, plus one.
  std::vector<std::uint32_t> region_of;
  std::vector<std::uint32_t> region_parent;
  std::uint32_t max_region_depth = 0;
  std::vector<ClassSet> classes;
  std::vector<LookaheadBody> lookaheads;
  std::size_t capture_count = 0;  // capturing groups, not counting the whole match
  bool ignore_case = false;
};

// Class membership; with ignore_case, `c` must already be simple-case-folded.
bool class_contains(const RegExpProgram& program, std::size_t class_index, char32_t c);
bool is_line_terminator(char32_t c);
// \w, extended by the two code points that fold into it when ignoring case (as with the "u" flag).
bool is_word_character(char32_t c, bool ignore_case);

}  // namespace corvan::url::pattern_impl
