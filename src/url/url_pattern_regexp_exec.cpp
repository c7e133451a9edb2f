// The matching machine for URL pattern regular expressions: depth-first backtracking in ECMAScript's
// priority order, with a record of states already entered. A state is the instruction, the position
// and, inside check regions (optional repetitions of bodies that can match nothing), how many of the
// enclosing regions started at this very position: only that decides whether their checks will pass,
// since positions never decrease. Every loop iteration either consumes input or is cut by its check, so
// no path returns to a state it came from; a state entered a second time was therefore fully explored
// before and failed, and fails again whatever the captures are, because these expressions have no
// backreferences. So each state runs at most once per search, and skipping it changes no result.
#include <cstdint>
#include <vector>

#include "url/url_pattern_regexp.h"
#include "url/url_pattern_regexp_program.h"
#include "url/url_pattern_unicode.h"

namespace corvan::url::pattern_impl {
namespace {

// Memory for the state record of one run, in bits (8 MiB), and the work of one search, in machine
// steps. Inputs beyond them are refused rather than matched slowly.
constexpr std::uint64_t kMaxVisitedBits = std::uint64_t{1} << 26;
constexpr std::uint64_t kMaxSteps = std::uint64_t{1} << 27;

bool is_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool escape_contains(char escape, char32_t c, bool ignore_case) {
  switch (escape) {
    case 'd':
      return c >= U'0' && c <= U'9';
    case 'D':
      return !(c >= U'0' && c <= U'9');
    case 's':
      return is_space(c);
    case 'S':
      return !is_space(c);
    case 'w':
      return is_word_character(c, ignore_case);
    case 'W':
      return !is_word_character(c, ignore_case);
    default:
      return false;
  }
}

bool item_contains(const RegExpProgram& program, const ClassItem& item, char32_t c) {
  switch (item.kind) {
    case ClassItem::Kind::range:
      return c >= item.low && c <= item.high;
    case ClassItem::Kind::escape:
      return escape_contains(item.escape, c, program.ignore_case);
    case ClassItem::Kind::nested:
      return class_contains(program, item.nested, c);
  }
  return false;
}

// With ignore_case every operand stands for its case-folded set (the "v" flag semantics), so an item
// holds the folded code point `folded` when it holds any code point that folds to it.
bool item_contains_folded(const RegExpProgram& program, const ClassItem& item, char32_t folded) {
  if (item.kind == ClassItem::Kind::nested) return class_contains(program, item.nested, folded);
  for (const char32_t c : case_fold_equivalents(folded)) {
    if (item_contains(program, item, c)) return true;
  }
  return false;
}

bool item_matches(const RegExpProgram& program, const ClassItem& item, char32_t c) {
  return program.ignore_case ? item_contains_folded(program, item, c) : item_contains(program, item, c);
}

class Machine {
 public:
  Machine(const RegExpProgram& program, std::u32string_view input)
      : program_(program), input_(input), length_(input.size()) {
    if (program.ignore_case) {
      folded_.reserve(input.size());
      for (const char32_t c : input) folded_.push_back(simple_case_fold(c));
    }
    lookahead_results_.assign(program.lookaheads.size() * (length_ + 1), kUnknown);
  }

  RegExpResult search() {
    RegExpResult result;
    std::vector<std::int64_t> slots(2 * (program_.capture_count + 1), -1);
    const bool matched = run(0, program_.main_end, 0, true, &slots);
    if (limit_exceeded_) {
      result.status = RegExpStatus::limit_exceeded;
      return result;
    }
    if (!matched) return result;
    result.status = RegExpStatus::matched;
    for (std::size_t k = 0; k <= program_.capture_count; ++k) {
      if (slots[2 * k] < 0 || slots[2 * k + 1] < 0) {
        result.match.captures.emplace_back();
      } else {
        result.match.captures.push_back(RegExpMatch::Span{static_cast<std::size_t>(slots[2 * k]),
                                                          static_cast<std::size_t>(slots[2 * k + 1])});
      }
    }
    return result;
  }

 private:
  static constexpr std::int8_t kUnknown = -1;

  // A pending alternative, or a capture slot or region start to restore on backtracking.
  struct Frame {
    enum class Kind : std::uint8_t { alternative, restore_capture, restore_region };
    Kind kind;
    std::uint32_t index;  // the alternative's instruction, or the slot or region to restore
    std::int64_t value;   // the alternative's position, or the value to restore
  };

  char32_t at(std::size_t pos) const { return program_.ignore_case ? folded_[pos] : input_[pos]; }

  bool word_at(std::size_t pos) const {
    return pos < length_ && is_word_character(input_[pos], program_.ignore_case);
  }

  // How many check regions around pc, innermost first, started at pos.
  std::uint64_t regions_started_here(std::uint32_t pc, std::size_t pos,
                                     const std::vector<std::int64_t>& region_starts) const {
    std::uint64_t count = 0;
    for (std::uint32_t region = program_.region_of[pc];
         region != 0 && region_starts[region - 1] == static_cast<std::int64_t>(pos);
         region = program_.region_parent[region - 1]) {
      ++count;
    }
    return count;
  }

  // Runs instructions [entry, end) from `start` (and, when searching, from each later position too).
  bool run(std::uint32_t entry, std::uint32_t end, std::size_t start, bool search,
           std::vector<std::int64_t>* slots) {
    const std::uint64_t depths = std::uint64_t{program_.max_region_depth} + 1;
    const std::uint64_t states = std::uint64_t{end - entry} * (length_ + 1) * depths;
    if (states > kMaxVisitedBits) {
      limit_exceeded_ = true;
      return false;
    }
    // Clearing the record is work too; it counts against the budget, so many lookahead runs over a long
    // input end in the limit rather than in a long wait.
    steps_ += states / 64;
    std::vector<std::uint64_t> visited((states + 63) / 64, 0);
    std::vector<std::int64_t> region_starts(program_.region_parent.size(), -1);
    std::vector<Frame> stack;
    for (std::size_t first = start; first <= length_; ++first) {
      stack.push_back(Frame{Frame::Kind::alternative, entry, static_cast<std::int64_t>(first)});
      while (!stack.empty()) {
        const Frame frame = stack.back();
        stack.pop_back();
        if (frame.kind == Frame::Kind::restore_capture) {
          (*slots)[frame.index] = frame.value;
          continue;
        }
        if (frame.kind == Frame::Kind::restore_region) {
          region_starts[frame.index] = frame.value;
          continue;
        }
        std::uint32_t pc = frame.index;
        auto pos = static_cast<std::size_t>(frame.value);
        while (true) {
          if (++steps_ > kMaxSteps) {
            limit_exceeded_ = true;
            return false;
          }
          const std::uint64_t state = (std::uint64_t{pc - entry} * (length_ + 1) + pos) * depths +
                                      regions_started_here(pc, pos, region_starts);
          std::uint64_t& word = visited[state / 64];
          const std::uint64_t bit = std::uint64_t{1} << (state % 64);
          if ((word & bit) != 0) break;
          word |= bit;
          const Instruction& instruction = program_.code[pc];
          bool advance = true;
          switch (instruction.op) {
            case Op::literal:
              advance = pos < length_ && at(pos) == instruction.x;
              if (advance) ++pos;
              break;
            case Op::any:
              advance = pos < length_ && !is_line_terminator(input_[pos]);
              if (advance) ++pos;
              break;
            case Op::char_class:
              advance = pos < length_ && class_contains(program_, instruction.x, at(pos));
              if (advance) ++pos;
              break;
            case Op::split:
              stack.push_back(Frame{Frame::Kind::alternative, instruction.y, static_cast<std::int64_t>(pos)});
              pc = instruction.x;
              continue;
            case Op::jump:
              pc = instruction.x;
              continue;
            case Op::save:
              if (slots != nullptr) {
                auto& slot = (*slots)[instruction.x];
                stack.push_back(Frame{Frame::Kind::restore_capture, instruction.x, slot});
                slot = static_cast<std::int64_t>(pos);
              }
              break;
            case Op::reset_captures:
              if (slots != nullptr) {
                for (std::uint32_t s = instruction.x; s < instruction.x + instruction.y; ++s) {
                  stack.push_back(Frame{Frame::Kind::restore_capture, s, (*slots)[s]});
                  (*slots)[s] = -1;
                }
              }
              break;
            case Op::assert_begin:
              advance = pos == 0;
              break;
            case Op::assert_end:
              advance = pos == length_;
              break;
            case Op::word_boundary:
              advance = ((pos > 0 && word_at(pos - 1)) != word_at(pos)) != instruction.negated;
              break;
            case Op::lookahead: {
              const bool holds = lookahead(instruction.x, pos);
              if (limit_exceeded_) return false;
              advance = holds != instruction.negated;
              break;
            }
            case Op::mark:
              stack.push_back(
                  Frame{Frame::Kind::restore_region, instruction.x, region_starts[instruction.x]});
              region_starts[instruction.x] = static_cast<std::int64_t>(pos);
              break;
            case Op::check:
              advance = region_starts[instruction.x] != static_cast<std::int64_t>(pos);
              break;
            case Op::match:
              return true;
          }
          if (!advance) break;
          ++pc;
        }
      }
      if (!search) break;
    }
    return false;
  }

  // A lookahead is atomic and, without captures of its own, depends only on the position: run it once
  // per position.
  bool lookahead(std::uint32_t index, std::size_t pos) {
    std::int8_t& result = lookahead_results_[index * (length_ + 1) + pos];
    if (result == kUnknown) {
      const LookaheadBody& body = program_.lookaheads[index];
      result = run(body.entry, body.end, pos, false, nullptr) ? 1 : 0;
    }
    return result == 1;
  }

  const RegExpProgram& program_;
  std::u32string_view input_;
  std::size_t length_;
  std::u32string folded_;
  std::vector<std::int8_t> lookahead_results_;
  std::uint64_t steps_ = 0;
  bool limit_exceeded_ = false;
};

}  // namespace

bool is_line_terminator(char32_t c) {
  return c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029;
}

bool is_word_character(char32_t c, bool ignore_case) {
  if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_')
    return true;
  return ignore_case && (c == 0x017F || c == 0x212A);
}

bool class_contains(const RegExpProgram& program, std::size_t class_index, char32_t c) {
  const ClassSet& set = program.classes[class_index];
  bool contains = false;
  switch (set.operation) {
    case ClassSet::Operation::union_of:
      for (const ClassItem& item : set.items) {
        if (item_matches(program, item, c)) {
          contains = true;
          break;
        }
      }
      break;
    case ClassSet::Operation::intersection:
      contains = true;
      for (const ClassItem& item : set.items) {
        if (!item_matches(program, item, c)) {
          contains = false;
          break;
        }
      }
      break;
    case ClassSet::Operation::subtraction:
      contains = !set.items.empty() && item_matches(program, set.items.front(), c);
      for (std::size_t i = 1; contains && i < set.items.size(); ++i) {
        if (item_matches(program, set.items[i], c)) contains = false;
      }
      break;
  }
  return contains != set.negated;
}

RegExpResult RegExp::exec(std::u32string_view input) const {
  return Machine(*program_, input).search();
}

}  // namespace corvan::url::pattern_impl
