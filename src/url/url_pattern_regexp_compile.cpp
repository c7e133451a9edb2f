// Parsing a URL pattern regular expression ("v" flag syntax) and compiling it for the matching machine.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <set>
#include <string>
#include <utility>

#include "support/try.h"
#include "url/url_pattern_regexp.h"
#include "url/url_pattern_regexp_program.h"
#include "url/url_pattern_unicode.h"

namespace corvan::url::pattern_impl {
namespace {

// Bounds that keep compiling and matching cheap whatever the pattern: nesting depth (the parser
// recurses on it) and program size (counted repetition is unrolled).
constexpr int kMaxNesting = 64;
constexpr std::uint64_t kMaxProgramSize = 20000;
constexpr std::uint32_t kUnbounded = std::numeric_limits<std::uint32_t>::max();

struct Node {
  enum class Kind : std::uint8_t {
    empty,
    literal,
    any,
    char_class,
    sequence,
    alternation,
    capture,
    group,
    repeat,
    assert_begin,
    assert_end,
    word_boundary,
    lookahead,
  };
  Kind kind = Kind::empty;
  char32_t code_point = 0;
  std::size_t index = 0;  // class index, or capture number
  std::uint32_t min = 0;
  std::uint32_t max = 0;
  bool greedy = true;
  bool negated = false;
  std::size_t first_capture = 0;  // captures inside this node: [first_capture, first_capture + captures)
  std::size_t captures = 0;
  std::vector<Node> children;
};

std::unexpected<ParseError> syntax_error(std::string_view what) {
  return std::unexpected(ParseError{"invalid regular expression: " + std::string(what)});
}

std::unexpected<ParseError> unsupported(std::string_view what) {
  return std::unexpected(ParseError{"unsupported regular expression feature: " + std::string(what)});
}

bool is_syntax_character(char32_t c) {
  return std::u32string_view(U"^$\\.*+?()[]{}|").find(c) != std::u32string_view::npos;
}

bool is_class_set_syntax_character(char32_t c) {
  return std::u32string_view(U"()[]{}/-\\|").find(c) != std::u32string_view::npos;
}

bool is_class_set_reserved_double_punctuator_character(char32_t c) {
  return std::u32string_view(U"&!#$%*+,.:;<=>?@^`~").find(c) != std::u32string_view::npos;
}

bool is_class_set_reserved_punctuator(char32_t c) {
  return std::u32string_view(U"&-!#%,:;<=>@`~").find(c) != std::u32string_view::npos;
}

int hex_value(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
  return -1;
}

bool is_decimal_digit(char32_t c) {
  return c >= U'0' && c <= U'9';
}

class Parser {
 public:
  Parser(std::u32string_view source, RegExpProgram& program) : source_(source), program_(program) {}

  std::expected<Node, ParseError> parse() {
    auto node = parse_disjunction(0);
    if (!node) return node;
    if (pos_ < source_.size()) {
      return syntax_error(source_[pos_] == U')' ? "unmatched \")\"" : "unexpected character");
    }
    program_.capture_count = capture_count_;
    return node;
  }

 private:
  bool at_end() const { return pos_ >= source_.size(); }
  char32_t peek(std::size_t ahead = 0) const {
    return pos_ + ahead < source_.size() ? source_[pos_ + ahead] : char32_t{0};
  }
  bool has(std::size_t ahead) const { return pos_ + ahead < source_.size(); }
  bool consume(char32_t c) {
    if (at_end() || source_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  bool looking_at(std::u32string_view text) const { return source_.substr(pos_, text.size()) == text; }

  std::expected<Node, ParseError> parse_disjunction(int depth) {
    if (depth > kMaxNesting) return unsupported("groups nested too deeply");
    const std::size_t first_capture = capture_count_ + 1;
    std::vector<Node> alternatives;
    while (true) {
      auto alternative = parse_alternative(depth);
      if (!alternative) return alternative;
      alternatives.push_back(std::move(*alternative));
      if (!consume(U'|')) break;
    }
    Node node;
    if (alternatives.size() == 1) {
      node = std::move(alternatives.front());
    } else {
      node.kind = Node::Kind::alternation;
      node.children = std::move(alternatives);
    }
    node.first_capture = first_capture;
    node.captures = capture_count_ + 1 - first_capture;
    return node;
  }

  std::expected<Node, ParseError> parse_alternative(int depth) {
    Node sequence;
    sequence.kind = Node::Kind::sequence;
    while (!at_end() && peek() != U'|' && peek() != U')') {
      auto term = parse_term(depth);
      if (!term) return term;
      sequence.children.push_back(std::move(*term));
    }
    return sequence;
  }

  std::expected<Node, ParseError> parse_term(int depth) {
    Node node;
    const char32_t c = peek();
    if (c == U'^' || c == U'$') {
      ++pos_;
      node.kind = c == U'^' ? Node::Kind::assert_begin : Node::Kind::assert_end;
      return reject_quantifier(std::move(node));
    }
    if (c == U'\\' && (peek(1) == U'b' || peek(1) == U'B')) {
      node.kind = Node::Kind::word_boundary;
      node.negated = peek(1) == U'B';
      pos_ += 2;
      return reject_quantifier(std::move(node));
    }
    if (looking_at(U"(?=") || looking_at(U"(?!")) {
      node.kind = Node::Kind::lookahead;
      node.negated = peek(2) == U'!';
      pos_ += 3;
      ++lookahead_depth_;
      auto body = parse_group_body(depth);
      --lookahead_depth_;
      if (!body) return body;
      node.children.push_back(std::move(*body));
      return reject_quantifier(std::move(node));
    }
    if (looking_at(U"(?<=") || looking_at(U"(?<!")) return unsupported("lookbehind");

    auto atom = parse_atom(depth);
    if (!atom) return atom;
    return parse_quantifier(std::move(*atom));
  }

  // Assertions cannot be quantified with the "v" flag.
  std::expected<Node, ParseError> reject_quantifier(Node node) {
    const char32_t c = peek();
    if (c == U'*' || c == U'+' || c == U'?' || c == U'{') return syntax_error("nothing to repeat");
    return node;
  }

  std::expected<Node, ParseError> parse_group_body(int depth) {
    auto body = parse_disjunction(depth + 1);
    if (!body) return body;
    if (!consume(U')')) return syntax_error("unterminated group");
    return body;
  }

  std::expected<Node, ParseError> parse_atom(int depth) {
    const char32_t c = peek();
    Node node;
    switch (c) {
      case U'.':
        ++pos_;
        node.kind = Node::Kind::any;
        return node;
      case U'(':
        return parse_group(depth);
      case U'[': {
        ++pos_;
        auto index = TRY(parse_class(depth));
        node.kind = Node::Kind::char_class;
        node.index = index;
        return node;
      }
      case U'\\':
        return parse_atom_escape();
      case U'*':
      case U'+':
      case U'?':
        return syntax_error("nothing to repeat");
      case U'{':
        return syntax_error("lone \"{\"");
      case U'}':
        return syntax_error("lone \"}\"");
      case U']':
        return syntax_error("lone \"]\"");
      default:
        ++pos_;
        node.kind = Node::Kind::literal;
        node.code_point = c;
        return node;
    }
  }

  std::expected<Node, ParseError> parse_group(int depth) {
    ++pos_;  // "("
    Node node;
    if (consume(U'?')) {
      if (consume(U':')) {
        node.kind = Node::Kind::group;
      } else if (consume(U'<')) {
        // A named group: its name must be valid and unique, but it does not capture here, so pattern
        // group numbering stays that of the pattern's own groups.
        std::u32string name;
        while (!at_end() && peek() != U'>') {
          const char32_t n = peek();
          if (!(name.empty() ? is_identifier_start(n) : is_identifier_part(n))) {
            return syntax_error("invalid group name");
          }
          name.push_back(n);
          ++pos_;
        }
        if (name.empty() || !consume(U'>')) return syntax_error("invalid group name");
        if (!group_names_.insert(name).second) return syntax_error("duplicate group name");
        node.kind = Node::Kind::group;
      } else if (peek() == U'-' || (peek() >= U'a' && peek() <= U'z')) {
        return unsupported("group modifiers");
      } else {
        return syntax_error("invalid group");
      }
    } else {
      // Lookahead runs once per position without captures, so it cannot report groups set inside it.
      if (lookahead_depth_ > 0) return unsupported("capturing groups inside lookahead");
      node.kind = Node::Kind::capture;
      node.index = ++capture_count_;
    }
    auto body = parse_group_body(depth);
    if (!body) return body;
    const bool captures = node.kind == Node::Kind::capture;
    node.first_capture = captures ? node.index : body->first_capture;
    node.captures = body->captures + (captures ? 1 : 0);
    node.children.push_back(std::move(*body));
    return node;
  }

  std::expected<Node, ParseError> parse_quantifier(Node atom) {
    std::uint32_t min = 0;
    std::uint32_t max = 0;
    switch (peek()) {
      case U'*':
        ++pos_;
        min = 0;
        max = kUnbounded;
        break;
      case U'+':
        ++pos_;
        min = 1;
        max = kUnbounded;
        break;
      case U'?':
        ++pos_;
        min = 0;
        max = 1;
        break;
      case U'{': {
        ++pos_;
        auto low = parse_decimal();
        if (!low) return syntax_error("incomplete quantifier");
        min = *low;
        max = min;
        if (consume(U',')) {
          max = kUnbounded;
          if (peek() != U'}') {
            auto high = parse_decimal();
            if (!high) return syntax_error("incomplete quantifier");
            max = *high;
          }
        }
        if (!consume(U'}')) return syntax_error("incomplete quantifier");
        if (max < min) return syntax_error("numbers out of order in quantifier");
        break;
      }
      default:
        return atom;
    }
    Node node;
    node.kind = Node::Kind::repeat;
    node.min = min;
    node.max = max;
    node.greedy = !consume(U'?');
    node.first_capture = atom.first_capture;
    node.captures = atom.captures;
    node.children.push_back(std::move(atom));
    return node;
  }

  // Decimal digits, saturating below kUnbounded (a count that large is refused when compiling).
  std::optional<std::uint32_t> parse_decimal() {
    if (!is_decimal_digit(peek())) return std::nullopt;
    std::uint64_t value = 0;
    while (is_decimal_digit(peek())) {
      value = std::min<std::uint64_t>(value * 10 + (peek() - U'0'), kUnbounded - 1);
      ++pos_;
    }
    return static_cast<std::uint32_t>(value);
  }

  std::expected<Node, ParseError> parse_atom_escape() {
    ++pos_;  // "\"
    if (at_end()) return syntax_error("\\ at end of pattern");
    const char32_t c = peek();
    Node node;
    if (std::u32string_view(U"dDsSwW").find(c) != std::u32string_view::npos) {
      ++pos_;
      ClassSet set;
      set.items.push_back(ClassItem{ClassItem::Kind::escape, 0, 0, static_cast<char>(c), 0});
      program_.classes.push_back(std::move(set));
      node.kind = Node::Kind::char_class;
      node.index = program_.classes.size() - 1;
      return node;
    }
    if (c == U'p' || c == U'P') return unsupported("Unicode property escapes (\\p, \\P)");
    if (c == U'k') return unsupported("backreferences");
    if (c >= U'1' && c <= U'9') return unsupported("backreferences");
    if (c == U'-') return syntax_error("invalid escape");
    auto code_point = TRY(parse_character_escape());
    node.kind = Node::Kind::literal;
    node.code_point = code_point;
    return node;
  }

  // CharacterEscape with the "u"/"v" rules; the backslash is already consumed.
  std::expected<char32_t, ParseError> parse_character_escape() {
    const char32_t c = peek();
    ++pos_;
    switch (c) {
      case U'f':
        return char32_t{0x0C};
      case U'n':
        return char32_t{0x0A};
      case U'r':
        return char32_t{0x0D};
      case U't':
        return char32_t{0x09};
      case U'v':
        return char32_t{0x0B};
      case U'c': {
        const char32_t letter = peek();
        if (!((letter >= U'a' && letter <= U'z') || (letter >= U'A' && letter <= U'Z'))) {
          return syntax_error("invalid control escape");
        }
        ++pos_;
        return static_cast<char32_t>(letter % 32);
      }
      case U'0':
        if (is_decimal_digit(peek())) return syntax_error("invalid decimal escape");
        return char32_t{0};
      case U'x': {
        const int high = hex_value(peek());
        const int low = hex_value(peek(1));
        if (high < 0 || low < 0) return syntax_error("invalid \\x escape");
        pos_ += 2;
        return static_cast<char32_t>(high * 16 + low);
      }
      case U'u':
        return parse_unicode_escape();
      default:
        if (is_syntax_character(c) || c == U'/') return c;
        return syntax_error("invalid escape");
    }
  }

  std::expected<char32_t, ParseError> parse_unicode_escape() {
    if (consume(U'{')) {
      std::uint32_t value = 0;
      bool any = false;
      while (hex_value(peek()) >= 0) {
        value = value * 16 + static_cast<std::uint32_t>(hex_value(peek()));
        if (value > 0x10FFFF) return syntax_error("invalid Unicode escape");
        any = true;
        ++pos_;
      }
      if (!any || !consume(U'}')) return syntax_error("invalid Unicode escape");
      return static_cast<char32_t>(value);
    }
    auto four_hex = [this](std::size_t at) -> int {
      int value = 0;
      for (std::size_t i = 0; i < 4; ++i) {
        const int digit = hex_value(peek(at + i));
        if (digit < 0) return -1;
        value = value * 16 + digit;
      }
      return value;
    };
    const int unit = four_hex(0);
    if (unit < 0) return syntax_error("invalid Unicode escape");
    pos_ += 4;
    // A lead surrogate escape followed by a trail surrogate escape is one code point.
    if (unit >= 0xD800 && unit <= 0xDBFF && peek() == U'\\' && peek(1) == U'u') {
      const int trail = four_hex(2);
      if (trail >= 0xDC00 && trail <= 0xDFFF) {
        pos_ += 6;
        return static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00));
      }
    }
    return static_cast<char32_t>(unit);
  }

  // Character classes ("v" mode). The "[" is consumed; returns the class index.
  std::expected<std::size_t, ParseError> parse_class(int depth) {
    if (depth > kMaxNesting) return unsupported("classes nested too deeply");
    ClassSet set;
    set.negated = consume(U'^');
    if (!consume(U']')) {
      auto first = TRY(parse_class_operand_or_range(depth, true));
      const bool first_is_operand = !(first.kind == ClassItem::Kind::range && first.low != first.high);
      set.items.push_back(first);
      if (first_is_operand && (looking_at(U"&&") || looking_at(U"--"))) {
        const bool intersection = looking_at(U"&&");
        set.operation = intersection ? ClassSet::Operation::intersection : ClassSet::Operation::subtraction;
        const std::u32string_view op = intersection ? U"&&" : U"--";
        while (!consume(U']')) {
          if (!looking_at(op)) return syntax_error("invalid set operation in character class");
          pos_ += 2;
          if (intersection && peek() == U'&') return syntax_error("invalid set operation in character class");
          auto operand = TRY(parse_class_operand_or_range(depth, false));
          set.items.push_back(operand);
        }
      } else {
        while (!consume(U']')) {
          if (looking_at(U"&&") || looking_at(U"--")) {
            return syntax_error("invalid set operation in character class");
          }
          auto item = TRY(parse_class_operand_or_range(depth, true));
          set.items.push_back(item);
        }
      }
    }
    program_.classes.push_back(std::move(set));
    return program_.classes.size() - 1;
  }

  std::expected<ClassItem, ParseError> parse_class_operand_or_range(int depth, bool allow_range) {
    if (at_end()) return syntax_error("unterminated character class");
    if (consume(U'[')) {
      auto nested = TRY(parse_class(depth + 1));
      return ClassItem{ClassItem::Kind::nested, 0, 0, 0, nested};
    }
    if (peek() == U'\\') {
      const char32_t c = peek(1);
      if (std::u32string_view(U"dDsSwW").find(c) != std::u32string_view::npos) {
        pos_ += 2;
        return ClassItem{ClassItem::Kind::escape, 0, 0, static_cast<char>(c), 0};
      }
      if (c == U'p' || c == U'P') return unsupported("Unicode property escapes (\\p, \\P)");
      if (c == U'q') return unsupported("class strings (\\q)");
    }
    auto low = TRY(parse_class_set_character());
    if (allow_range && peek() == U'-' && peek(1) != U'-') {
      ++pos_;
      auto high = TRY(parse_class_set_character());
      if (high < low) return syntax_error("range out of order in character class");
      return ClassItem{ClassItem::Kind::range, low, high, 0, 0};
    }
    return ClassItem{ClassItem::Kind::range, low, low, 0, 0};
  }

  std::expected<char32_t, ParseError> parse_class_set_character() {
    if (at_end()) return syntax_error("unterminated character class");
    const char32_t c = peek();
    if (c == U'\\') {
      ++pos_;
      if (at_end()) return syntax_error("\\ at end of pattern");
      const char32_t escaped = peek();
      if (escaped == U'b') {
        ++pos_;
        return char32_t{0x08};
      }
      if (is_class_set_reserved_punctuator(escaped)) {
        ++pos_;
        return escaped;
      }
      if (escaped == U'k' || (escaped >= U'1' && escaped <= U'9'))
        return syntax_error("invalid class escape");
      return parse_character_escape();
    }
    if (is_class_set_syntax_character(c))
      return syntax_error("unescaped syntax character in character class");
    if (is_class_set_reserved_double_punctuator_character(c) && peek(1) == c) {
      return syntax_error("reserved double punctuator in character class");
    }
    ++pos_;
    return c;
  }

  std::u32string_view source_;
  RegExpProgram& program_;
  std::size_t pos_ = 0;
  std::size_t capture_count_ = 0;
  int lookahead_depth_ = 0;
  std::set<std::u32string> group_names_;
};

// Whether a node can match the empty string.
bool nullable(const Node& node) {
  switch (node.kind) {
    case Node::Kind::literal:
    case Node::Kind::any:
    case Node::Kind::char_class:
      return false;
    case Node::Kind::sequence:
      for (const Node& child : node.children) {
        if (!nullable(child)) return false;
      }
      return true;
    case Node::Kind::alternation:
      for (const Node& child : node.children) {
        if (nullable(child)) return true;
      }
      return false;
    case Node::Kind::capture:
    case Node::Kind::group:
      return nullable(node.children.front());
    case Node::Kind::repeat:
      return node.min == 0 || nullable(node.children.front());
    default:
      return true;  // empty, assertions and lookahead match without consuming
  }
}

// Instructions a node compiles to, saturating; used to refuse oversized programs before emitting them.
std::uint64_t program_size(const Node& node) {
  auto saturate = [](std::uint64_t value) { return std::min(value, kMaxProgramSize + 1); };
  switch (node.kind) {
    case Node::Kind::empty:
      return 0;
    case Node::Kind::sequence:
    case Node::Kind::alternation: {
      std::uint64_t total = node.kind == Node::Kind::alternation ? 2 * node.children.size() : 0;
      for (const Node& child : node.children) total = saturate(total + program_size(child));
      return total;
    }
    case Node::Kind::capture:
      return saturate(program_size(node.children.front()) + 2);
    case Node::Kind::group:
      return program_size(node.children.front());
    case Node::Kind::lookahead:
      return saturate(program_size(node.children.front()) + 2);
    case Node::Kind::repeat: {
      const std::uint64_t body = program_size(node.children.front()) + 4;
      const std::uint64_t copies = node.max == kUnbounded ? std::uint64_t{node.min} + 1 : node.max;
      return saturate(copies > kMaxProgramSize ? kMaxProgramSize + 1 : body * copies + 2);
    }
    default:
      return 1;
  }
}

class Compiler {
 public:
  explicit Compiler(RegExpProgram& program) : program_(program) {}

  void compile(const Node& root) {
    // The whole match is capture 0.
    emit(Op::save, 0);
    emit_node(root);
    emit(Op::save, 1);
    emit(Op::match);
    program_.main_end = static_cast<std::uint32_t>(program_.code.size());
    // Lookahead bodies follow the main program; compiling one may queue more.
    while (!pending_lookaheads_.empty()) {
      const auto [index, body] = pending_lookaheads_.front();
      pending_lookaheads_.pop_front();
      program_.lookaheads[index].entry = here();
      emit_node(*body);
      emit(Op::match);
      program_.lookaheads[index].end = here();
    }
  }

 private:
  std::uint32_t here() const { return static_cast<std::uint32_t>(program_.code.size()); }

  std::uint32_t emit(Op op, std::uint32_t x = 0, std::uint32_t y = 0, bool negated = false) {
    program_.code.push_back(Instruction{op, negated, x, y});
    program_.region_of.push_back(open_regions_.empty() ? 0 : open_regions_.back() + 1);
    return here() - 1;
  }

  void emit_node(const Node& node) {
    switch (node.kind) {
      case Node::Kind::empty:
        return;
      case Node::Kind::literal:
        emit(Op::literal, program_.ignore_case ? simple_case_fold(node.code_point) : node.code_point);
        return;
      case Node::Kind::any:
        emit(Op::any);
        return;
      case Node::Kind::char_class:
        emit(Op::char_class, static_cast<std::uint32_t>(node.index));
        return;
      case Node::Kind::sequence:
        for (const Node& child : node.children) emit_node(child);
        return;
      case Node::Kind::alternation:
        emit_alternation(node);
        return;
      case Node::Kind::capture:
        emit(Op::save, static_cast<std::uint32_t>(2 * node.index));
        emit_node(node.children.front());
        emit(Op::save, static_cast<std::uint32_t>(2 * node.index + 1));
        return;
      case Node::Kind::group:
        emit_node(node.children.front());
        return;
      case Node::Kind::repeat:
        emit_repeat(node);
        return;
      case Node::Kind::assert_begin:
        emit(Op::assert_begin);
        return;
      case Node::Kind::assert_end:
        emit(Op::assert_end);
        return;
      case Node::Kind::word_boundary:
        emit(Op::word_boundary, 0, 0, node.negated);
        return;
      case Node::Kind::lookahead: {
        const auto index = static_cast<std::uint32_t>(program_.lookaheads.size());
        program_.lookaheads.push_back(LookaheadBody{});
        pending_lookaheads_.emplace_back(index, &node.children.front());
        emit(Op::lookahead, index, 0, node.negated);
        return;
      }
    }
  }

  void emit_alternation(const Node& node) {
    std::vector<std::uint32_t> jumps_to_end;
    for (std::size_t i = 0; i < node.children.size(); ++i) {
      const bool last = i + 1 == node.children.size();
      std::uint32_t split = 0;
      if (!last) split = emit(Op::split, here() + 1);
      emit_node(node.children[i]);
      if (!last) {
        jumps_to_end.push_back(emit(Op::jump));
        program_.code[split].y = here();
      }
    }
    for (const std::uint32_t jump : jumps_to_end) program_.code[jump].x = here();
  }

  // One repetition of the body; captures inside start unset each time, as ECMAScript requires.
  void emit_repetition(const Node& node) {
    if (node.captures > 0) {
      emit(Op::reset_captures, static_cast<std::uint32_t>(2 * node.first_capture),
           static_cast<std::uint32_t>(2 * node.captures));
    }
    emit_node(node.children.front());
  }

  // A split whose preferred branch is the next instruction (greedy) or the exit (lazy); the exit is
  // patched in once known.
  std::uint32_t emit_loop_split(bool greedy) {
    return emit(Op::split, greedy ? here() + 1 : 0, greedy ? 0 : here() + 1);
  }

  void patch_exit(std::uint32_t split, bool greedy, std::uint32_t exit) {
    (greedy ? program_.code[split].y : program_.code[split].x) = exit;
  }

  // A repetition beyond the minimum. One that matches nothing fails (ECMAScript's empty check), so a
  // body that can match nothing goes into a check region.
  void emit_optional_repetition(const Node& node, bool check_progress) {
    if (!check_progress) {
      emit_repetition(node);
      return;
    }
    const auto region = static_cast<std::uint32_t>(program_.region_parent.size());
    program_.region_parent.push_back(open_regions_.empty() ? 0 : open_regions_.back() + 1);
    emit(Op::mark, region);
    open_regions_.push_back(region);
    program_.max_region_depth =
        std::max(program_.max_region_depth, static_cast<std::uint32_t>(open_regions_.size()));
    emit_repetition(node);
    emit(Op::check, region);
    open_regions_.pop_back();
  }

  void emit_repeat(const Node& node) {
    for (std::uint32_t i = 0; i < node.min; ++i) emit_repetition(node);
    const bool check_progress = nullable(node.children.front());
    if (node.max == kUnbounded) {
      const std::uint32_t loop = emit_loop_split(node.greedy);
      emit_optional_repetition(node, check_progress);
      emit(Op::jump, loop);
      patch_exit(loop, node.greedy, here());
      return;
    }
    std::vector<std::uint32_t> splits;
    for (std::uint32_t i = node.min; i < node.max; ++i) {
      splits.push_back(emit_loop_split(node.greedy));
      emit_optional_repetition(node, check_progress);
    }
    for (const std::uint32_t split : splits) patch_exit(split, node.greedy, here());
  }

  RegExpProgram& program_;
  std::deque<std::pair<std::uint32_t, const Node*>> pending_lookaheads_;
  std::vector<std::uint32_t> open_regions_;
};

}  // namespace

std::expected<RegExp, ParseError> RegExp::compile(std::string_view source, bool ignore_case) {
  auto program = std::make_shared<RegExpProgram>();
  program->ignore_case = ignore_case;
  const std::u32string code_points = decode_utf8(source);
  auto root = TRY(Parser(code_points, *program).parse());
  if (program_size(root) + 4 > kMaxProgramSize) return unsupported("expression too large");
  Compiler(*program).compile(root);
  return RegExp(std::move(program));
}

std::size_t RegExp::capture_count() const {
  return program_->capture_count;
}

}  // namespace corvan::url::pattern_impl
