#include "url/parser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/try.h"
#include "url/host.h"
#include "url/percent_encode.h"
#include "url/utf8.h"

namespace corvan::url::detail {

namespace {

constexpr int eof = -1;

// Bytes that end a run of plain path bytes: those the path percent-encode set encodes and the
// segment separators ("\" separates segments only in special URLs).
struct PathStops {
  std::array<bool, 256> special{}, other{};
};

consteval PathStops make_path_stops() {
  PathStops stops;
  for (int b = 0; b < 256; ++b) {
    const bool encoded = (encode_table.sets[b] & path_set) != 0;
    stops.special[b] = encoded || b == '/' || b == '\\';
    stops.other[b] = encoded || b == '/';
  }
  return stops;
}

constexpr PathStops path_stops = make_path_stops();

// How the authority and host scans treat each byte. Plain bytes are skipped in a tight loop; the
// others are few and each needs its own handling.
enum class AuthorityByte : std::uint8_t { plain, end, at, colon, open_bracket, close_bracket };

// One table per kind of URL: "/", "?" and "#" end the authority, and in special URLs "\" too.
struct AuthorityBytes {
  std::array<AuthorityByte, 256> special{}, other{};
};

consteval AuthorityBytes make_authority_bytes() {
  AuthorityBytes bytes;
  for (auto* table : {&bytes.special, &bytes.other}) {
    for (const unsigned char c : std::string_view("/?#")) (*table)[c] = AuthorityByte::end;
    (*table)['@'] = AuthorityByte::at;
    (*table)[':'] = AuthorityByte::colon;
    (*table)['['] = AuthorityByte::open_bracket;
    (*table)[']'] = AuthorityByte::close_bracket;
  }
  bytes.special['\\'] = AuthorityByte::end;
  return bytes;
}

constexpr AuthorityBytes authority_bytes = make_authority_bytes();

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_lower(text[i]) != lower[i]) return false;
  }
  return true;
}

bool is_single_dot_segment(std::string_view segment) {
  return segment == "." || equals_ignoring_ascii_case(segment, "%2e");
}

bool is_double_dot_segment(std::string_view segment) {
  switch (segment.size()) {
    case 2:
      return segment == "..";
    case 4:
      return equals_ignoring_ascii_case(segment, ".%2e") || equals_ignoring_ascii_case(segment, "%2e.");
    case 6:
      return equals_ignoring_ascii_case(segment, "%2e%2e");
    default:
      return false;
  }
}

bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_ascii_alpha(text[0]) && text[1] == ':';
}

// Whether text starts with a Windows drive letter that is followed by nothing or by "/", "\", "?"
// or "#".
bool starts_with_windows_drive_letter(std::string_view text) {
  if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) return false;
  if (text.size() == 2) return true;
  const char third = text[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

// Whether the parser checks every record it finishes (Url::validate) and stops the program at the
// first broken rule: in builds without NDEBUG and in fuzz builds, never in release builds.
#if !defined(NDEBUG) || defined(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
constexpr bool check_offsets = true;
#else
constexpr bool check_offsets = false;
#endif

}  // namespace

// The basic URL parser. Each state method carries the anchor of its state in the URL Standard. The
// parser is the only writer of Url's offsets.
class Parser {
 public:
  Parser(Url& url, std::string_view input, const Url* base, std::optional<State> state_override)
      : url_(url), out_(url.buffer_), input_(input), base_(base), override_(state_override) {
    // A new URL is at most about as long as its input and its base together.
    if (!state_override) out_.reserve(input.size() + (base != nullptr ? base->buffer_.size() : 0) + 8);
    if (state_override == State::path_start || state_override == State::path ||
        state_override == State::opaque_path) {
      component_ = Component::path;
    } else if (state_override == State::query) {
      component_ = Component::query;
    } else if (state_override == State::fragment) {
      component_ = Component::fragment;
    }
  }

  std::expected<void, ParseError> run(State state) {
    std::optional<State> next = state;
    while (next) next = step(*next);
    if (failed_) return std::unexpected(ParseError{std::move(error_)});
    auto finished = finish();
    if (finished) check_record();
    return finished;
  }

  // The record parse_dummy_with_state_override starts from (see parser.h).
  static Url dummy_record(std::string_view scheme, State state_override) {
    Url url;
    if (state_override == State::opaque_path) {
      url.buffer_ = ":";
      url.username_end_ = url.host_start_ = url.host_end_ = url.port_end_ = url.path_start_ = url.path_end_ =
          url.query_end_ = 1;
      url.has_opaque_path_ = true;
      return url;
    }
    url.buffer_.append(scheme).append("://");
    url.scheme_end_ = static_cast<std::uint32_t>(scheme.size());
    url.special_ = is_special_scheme(scheme);
    url.username_end_ = url.host_start_ = static_cast<std::uint32_t>(url.buffer_.size());
    url.host_kind_ = HostKind::domain;
    if (state_override != State::host && state_override != State::hostname) url.buffer_.append(dummy_host);
    url.host_end_ = url.port_end_ = url.path_start_ = url.path_end_ = url.query_end_ =
        static_cast<std::uint32_t>(url.buffer_.size());
    if (state_override == State::query) {
      url.buffer_.append("/?");
      url.path_end_ = url.query_end_ = static_cast<std::uint32_t>(url.buffer_.size() - 1);
      url.has_query_ = true;
    } else if (state_override == State::fragment) {
      url.buffer_.append("/#");
      url.path_end_ = url.query_end_ = static_cast<std::uint32_t>(url.buffer_.size() - 1);
      url.has_fragment_ = true;
    }
    return url;
  }

 private:
  enum class Component : std::uint8_t { before_path, path, query, fragment };

  std::optional<State> step(State state) {
    switch (state) {
      case State::scheme_start:
        return scheme_start();
      case State::scheme:
        return scheme();
      case State::no_scheme:
        return no_scheme();
      case State::special_relative_or_authority:
        return special_relative_or_authority();
      case State::path_or_authority:
        return path_or_authority();
      case State::relative:
        return relative();
      case State::relative_slash:
        return relative_slash();
      case State::special_authority_slashes:
        return special_authority_slashes();
      case State::special_authority_ignore_slashes:
        return special_authority_ignore_slashes();
      case State::authority:
        return authority();
      case State::host:
      case State::hostname:
        return host();
      case State::port:
        return port();
      case State::file:
        return file();
      case State::file_slash:
        return file_slash();
      case State::file_host:
        return file_host();
      case State::path_start:
        return path_start();
      case State::path:
        return path();
      case State::opaque_path:
        return opaque_path();
      case State::query:
        return query();
      case State::fragment:
        return fragment();
    }
    return fail("unknown parser state");
  }

  // --- input ---

  int c() const { return pointer_ < input_.size() ? static_cast<unsigned char>(input_[pointer_]) : eof; }
  bool next_is(char expected) const {
    return pointer_ + 1 < input_.size() && input_[pointer_ + 1] == expected;
  }
  std::string_view remaining_from_pointer() const { return input_.substr(pointer_); }

  // --- results ---

  std::optional<State> fail(std::string message) {
    failed_ = true;
    error_ = std::move(message);
    return std::nullopt;
  }
  static std::optional<State> done() { return std::nullopt; }

  std::uint32_t size() const { return static_cast<std::uint32_t>(out_.size()); }
  std::string_view scheme_text() const { return std::string_view(out_).substr(0, url_.scheme_end_); }
  bool is_file() const { return scheme_text() == "file"; }
  bool special() const { return url_.special_; }

  void set_scheme_end() {
    url_.scheme_end_ = size();
    url_.special_ = is_special_scheme(scheme_text());
  }

  // The path begins at the end of the buffer; a URL without a host gets empty authority offsets there.
  void begin_path() {
    url_.path_start_ = size();
    if (url_.host_kind_ == HostKind::none) {
      url_.username_end_ = url_.host_start_ = url_.host_end_ = url_.port_end_ = size();
    }
    component_ = Component::path;
  }

  void close_component() {
    if (component_ == Component::path) {
      url_.path_end_ = url_.query_end_ = size();
    } else if (component_ == Component::query) {
      url_.query_end_ = size();
    }
  }

  void start_query() {
    close_component();
    out_.push_back('?');
    url_.has_query_ = true;
    component_ = Component::query;
  }

  void start_fragment() {
    close_component();
    out_.push_back('#');
    url_.has_fragment_ = true;
    component_ = Component::fragment;
  }

  void drop_query() {
    if (!url_.has_query_) return;
    out_.resize(url_.path_end_);
    url_.has_query_ = false;
    component_ = Component::path;
  }

  // Scheme, credentials, host and port of the base.
  void copy_base_authority() {
    const Url& base = *base_;
    out_.assign(base.buffer_, 0, base.port_end_);
    url_.scheme_end_ = base.scheme_end_;
    url_.username_end_ = base.username_end_;
    url_.host_start_ = base.host_start_;
    url_.host_end_ = base.host_end_;
    url_.port_end_ = base.port_end_;
    url_.port_value_ = base.port_value_;
    url_.host_kind_ = base.host_kind_;
    url_.special_ = base.special_;
  }

  // The base's path (without any "/." prefix) and query, after its authority.
  void copy_base_path_and_query() {
    const Url& base = *base_;
    begin_path();
    out_.append(base.buffer_, base.path_start_, base.path_end_ - base.path_start_);
    url_.has_opaque_path_ = base.has_opaque_path_;
    if (base.has_query_) {
      url_.path_end_ = size();
      out_.append(base.buffer_, base.path_end_, base.query_end_ - base.path_end_);
      url_.has_query_ = true;
      component_ = Component::query;
    }
  }

  bool append_host(std::string_view text) {
    auto kind = append_parsed_host(out_, text, !special());
    if (!kind) {
      failed_ = true;
      error_ = std::move(kind.error().message);
      return false;
    }
    url_.host_kind_ = *kind;
    return true;
  }

  // Removes the last path segment, except a lone normalised drive letter of a file URL.
  void shorten_path() {
    const std::string_view path = std::string_view(out_).substr(url_.path_start_);
    if (path.empty()) return;
    if (is_file() && path.size() == 3 && is_normalized_windows_drive_letter(path.substr(1))) return;
    out_.resize(url_.path_start_ + path.rfind('/'));
  }

  // --- states ---

  // scheme start state: https://url.spec.whatwg.org/#scheme-start-state
  std::optional<State> scheme_start() {
    const int ch = c();
    if (ch != eof && is_ascii_alpha(static_cast<char>(ch))) {
      out_.push_back(ascii_lower(static_cast<char>(ch)));
      ++pointer_;
      return State::scheme;
    }
    if (!override_) return State::no_scheme;
    return fail("invalid scheme");
  }

  // scheme state: https://url.spec.whatwg.org/#scheme-state
  std::optional<State> scheme() {
    std::size_t end = pointer_;
    while (end < input_.size()) {
      const char ch = input_[end];
      if (!is_ascii_alphanumeric(ch) && ch != '+' && ch != '-' && ch != '.') break;
      ++end;
    }
    const std::size_t scheme_start = out_.size();
    out_.append(input_.data() + pointer_, end - pointer_);
    for (std::size_t i = scheme_start; i < out_.size(); ++i) out_[i] = ascii_lower(out_[i]);
    pointer_ = end;
    if (c() != ':') {
      if (override_) return fail("invalid scheme");
      // Not a scheme after all: start over as a relative reference.
      out_.clear();
      pointer_ = 0;
      return State::no_scheme;
    }
    set_scheme_end();
    out_.push_back(':');
    ++pointer_;
    const std::string_view scheme = scheme_text();
    if (scheme == "file") return State::file;
    if (special() && base_ != nullptr && base_->scheme() == scheme)
      return State::special_relative_or_authority;
    if (special()) return State::special_authority_slashes;
    if (c() == '/') {
      ++pointer_;
      return State::path_or_authority;
    }
    begin_path();
    url_.has_opaque_path_ = true;
    return State::opaque_path;
  }

  // no scheme state: https://url.spec.whatwg.org/#no-scheme-state
  std::optional<State> no_scheme() {
    if (base_ == nullptr) return fail("missing scheme");
    if (base_->has_opaque_path_ && c() != '#') return fail("relative URL against a base with an opaque path");
    if (base_->has_opaque_path_) {
      copy_base_authority();
      copy_base_path_and_query();
      start_fragment();
      ++pointer_;
      return State::fragment;
    }
    if (base_->scheme() != "file") return State::relative;
    out_.assign("file");
    set_scheme_end();
    out_.push_back(':');
    return State::file;
  }

  // special relative or authority state: https://url.spec.whatwg.org/#special-relative-or-authority-state
  std::optional<State> special_relative_or_authority() {
    if (c() == '/' && next_is('/')) {
      pointer_ += 2;
      return State::special_authority_ignore_slashes;
    }
    return State::relative;
  }

  // path or authority state: https://url.spec.whatwg.org/#path-or-authority-state
  std::optional<State> path_or_authority() {
    if (c() == '/') {
      ++pointer_;
      return State::authority;
    }
    begin_path();
    return State::path;
  }

  // relative state: https://url.spec.whatwg.org/#relative-state
  std::optional<State> relative() {
    out_.assign(base_->buffer_, 0, base_->scheme_end_ + 1);
    url_.scheme_end_ = base_->scheme_end_;
    url_.special_ = base_->special_;
    const int ch = c();
    if (ch == '/' || (special() && ch == '\\')) {
      ++pointer_;
      return State::relative_slash;
    }
    copy_base_authority();
    copy_base_path_and_query();
    if (ch == '?') {
      drop_query();
      start_query();
      ++pointer_;
      return State::query;
    }
    if (ch == '#') {
      start_fragment();
      ++pointer_;
      return State::fragment;
    }
    if (ch != eof) {
      drop_query();
      shorten_path();
      return State::path;
    }
    return done();
  }

  // relative slash state: https://url.spec.whatwg.org/#relative-slash-state
  std::optional<State> relative_slash() {
    const int ch = c();
    if (special() && (ch == '/' || ch == '\\')) {
      ++pointer_;
      return State::special_authority_ignore_slashes;
    }
    if (ch == '/') {
      ++pointer_;
      return State::authority;
    }
    copy_base_authority();
    begin_path();
    return State::path;
  }

  // special authority slashes state: https://url.spec.whatwg.org/#special-authority-slashes-state
  std::optional<State> special_authority_slashes() {
    if (c() == '/' && next_is('/')) pointer_ += 2;
    return State::special_authority_ignore_slashes;
  }

  // special authority ignore slashes state:
  // https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
  std::optional<State> special_authority_ignore_slashes() {
    while (c() == '/' || c() == '\\') ++pointer_;
    return State::authority;
  }

  const std::array<AuthorityByte, 256>& authority_table() const {
    return special() ? authority_bytes.special : authority_bytes.other;
  }

  bool ends_authority(char ch) const {
    return authority_table()[static_cast<unsigned char>(ch)] == AuthorityByte::end;
  }

  // The first byte from `from` on that is not plain, or the end of the input.
  std::size_t skip_plain_authority_bytes(const std::array<AuthorityByte, 256>& table,
                                         std::size_t from) const {
    while (from < input_.size() && table[static_cast<unsigned char>(input_[from])] == AuthorityByte::plain)
      ++from;
    return from;
  }

  // authority state: https://url.spec.whatwg.org/#authority-state
  // Credentials: everything before the last "@" ahead of the end of the authority. One scan finds
  // both.
  std::optional<State> authority() {
    out_.append("//");
    const std::uint32_t userinfo_start = size();
    const auto& table = authority_table();
    std::size_t end = pointer_, at = std::string_view::npos;
    for (; end < input_.size(); ++end) {
      end = skip_plain_authority_bytes(table, end);
      if (end == input_.size()) break;
      const AuthorityByte kind = table[static_cast<unsigned char>(input_[end])];
      if (kind == AuthorityByte::end) break;
      if (kind == AuthorityByte::at) at = end - pointer_;
    }
    const std::string_view authority = input_.substr(pointer_, end - pointer_);
    if (at != std::string_view::npos) {
      if (at + 1 == authority.size()) return fail("credentials without a host");
      const std::string_view userinfo = authority.substr(0, at);
      const std::size_t colon = userinfo.find(':');
      append_percent_encoded(out_, userinfo.substr(0, colon), userinfo_set);
      url_.username_end_ = size();
      if (colon != std::string_view::npos && colon + 1 < userinfo.size()) {
        out_.push_back(':');
        append_percent_encoded(out_, userinfo.substr(colon + 1), userinfo_set);
      }
      if (size() > userinfo_start) out_.push_back('@');
      pointer_ += at + 1;
    } else {
      url_.username_end_ = size();
    }
    url_.host_start_ = size();
    return State::host;
  }

  // The end of the host that starts at pointer_: the end of the authority, or a ":" outside
  // brackets.
  std::size_t host_end() const {
    const auto& table = authority_table();
    bool inside_brackets = false;
    for (std::size_t end = pointer_; end < input_.size(); ++end) {
      end = skip_plain_authority_bytes(table, end);
      if (end == input_.size()) break;
      switch (table[static_cast<unsigned char>(input_[end])]) {
        case AuthorityByte::plain:
        case AuthorityByte::at:
          break;
        case AuthorityByte::end:
          return end;
        case AuthorityByte::colon:
          if (!inside_brackets) return end;
          break;
        case AuthorityByte::open_bracket:
          inside_brackets = true;
          break;
        case AuthorityByte::close_bracket:
          inside_brackets = false;
          break;
      }
    }
    return input_.size();
  }

  // host state: https://url.spec.whatwg.org/#host-state
  // hostname state: https://url.spec.whatwg.org/#hostname-state
  // The two differ only under a state override, where override_ tells them apart.
  std::optional<State> host() {
    if (override_ && is_file()) return State::file_host;
    const std::size_t end = host_end();
    const std::string_view buffer = input_.substr(pointer_, end - pointer_);
    pointer_ = end;
    if (c() == ':') {
      if (buffer.empty()) return fail("missing host");
      if (override_ == State::hostname) return fail("a hostname cannot have a port");
      if (!append_host(buffer)) return done();
      url_.host_end_ = size();
      ++pointer_;
      return State::port;
    }
    if (special() && buffer.empty()) return fail("missing host");
    if (override_ && buffer.empty() &&
        (url_.host_start_ > url_.scheme_end_ + 3 || url_.port_end_ > url_.host_end_)) {
      return done();
    }
    if (!append_host(buffer)) return done();
    url_.host_end_ = url_.port_end_ = size();
    if (override_) return done();
    begin_path();
    return State::path_start;
  }

  // port state: https://url.spec.whatwg.org/#port-state
  std::optional<State> port() {
    std::size_t end = pointer_;
    while (end < input_.size() && is_ascii_digit(input_[end])) ++end;
    std::string_view digits = input_.substr(pointer_, end - pointer_);
    pointer_ = end;
    const int ch = c();
    if (!override_ && ch != eof && !ends_authority(static_cast<char>(ch))) return fail("invalid port");
    if (digits.empty()) {
      if (override_) return fail("invalid port");
      url_.port_end_ = url_.host_end_;
      begin_path();
      return State::path_start;
    }
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    std::uint32_t value = 0;
    if (digits.size() > 5) return fail("port out of range");
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (value > 65535) return fail("port out of range");
    const auto default_value = default_port(scheme_text());
    if (!default_value || *default_value != value) {
      out_.push_back(':');
      out_.append(digits);
      url_.port_value_ = value;
    }
    url_.port_end_ = size();
    if (override_) return done();
    begin_path();
    return State::path_start;
  }

  // file state: https://url.spec.whatwg.org/#file-state
  std::optional<State> file() {
    out_.append("//");
    url_.username_end_ = url_.host_start_ = url_.host_end_ = url_.port_end_ = size();
    url_.host_kind_ = HostKind::empty;
    const int ch = c();
    if (ch == '/' || ch == '\\') {
      ++pointer_;
      return State::file_slash;
    }
    if (base_ == nullptr || base_->scheme() != "file") {
      begin_path();
      return State::path;
    }
    copy_base_authority();
    copy_base_path_and_query();
    if (ch == '?') {
      drop_query();
      start_query();
      ++pointer_;
      return State::query;
    }
    if (ch == '#') {
      start_fragment();
      ++pointer_;
      return State::fragment;
    }
    if (ch == eof) return done();
    drop_query();
    if (starts_with_windows_drive_letter(remaining_from_pointer())) {
      out_.resize(url_.path_start_);
    } else {
      shorten_path();
    }
    return State::path;
  }

  // file slash state: https://url.spec.whatwg.org/#file-slash-state
  std::optional<State> file_slash() {
    const int ch = c();
    if (ch == '/' || ch == '\\') {
      ++pointer_;
      return State::file_host;
    }
    if (base_ != nullptr && base_->scheme() == "file") {
      out_.assign(base_->buffer_, 0, base_->host_end_);
      url_.host_kind_ = base_->host_kind_;
      url_.host_end_ = url_.port_end_ = size();
      begin_path();
      const std::string_view base_path = base_->pathname();
      if (!starts_with_windows_drive_letter(remaining_from_pointer()) && base_path.size() >= 3 &&
          is_normalized_windows_drive_letter(base_path.substr(1, 2)) &&
          (base_path.size() == 3 || base_path[3] == '/')) {
        out_.append(base_path.substr(0, 3));
      }
    } else {
      begin_path();
    }
    return State::path;
  }

  // file host state: https://url.spec.whatwg.org/#file-host-state
  std::optional<State> file_host() {
    std::size_t end = pointer_;
    while (end < input_.size()) {
      const char ch = input_[end];
      if (ch == '/' || ch == '\\' || ch == '?' || ch == '#') break;
      ++end;
    }
    const std::string_view buffer = input_.substr(pointer_, end - pointer_);
    pointer_ = end;
    if (!override_ && is_windows_drive_letter(buffer)) {
      // "file://C:/": the drive letter is not a host but the first path segment.
      begin_path();
      pending_segment_ = buffer;
      return State::path;
    }
    if (!buffer.empty()) {
      const std::uint32_t host_start = size();
      if (!append_host(buffer)) return done();
      if (std::string_view(out_).substr(host_start) == "localhost") {
        out_.resize(host_start);
        url_.host_kind_ = HostKind::empty;
      }
      url_.host_end_ = url_.port_end_ = size();
    }
    if (override_) return done();
    begin_path();
    return State::path_start;
  }

  // path start state: https://url.spec.whatwg.org/#path-start-state
  std::optional<State> path_start() {
    const int ch = c();
    if (special()) {
      if (ch == '/' || ch == '\\') ++pointer_;
      return State::path;
    }
    if (!override_ && ch == '?') {
      start_query();
      ++pointer_;
      return State::query;
    }
    if (!override_ && ch == '#') {
      start_fragment();
      ++pointer_;
      return State::fragment;
    }
    if (ch != eof) {
      if (ch == '/') ++pointer_;
      return State::path;
    }
    if (override_ && url_.host_kind_ == HostKind::none) out_.push_back('/');
    return done();
  }

  // Ends the segment that starts at segment_start: dot segments act on the path, a first segment
  // that is a drive letter of a file URL is normalised.
  void finish_segment(std::uint32_t segment_start, bool before_slash) {
    const std::string_view segment = std::string_view(out_).substr(segment_start);
    if (is_double_dot_segment(segment)) {
      out_.resize(segment_start - 1);
      shorten_path();
      if (!before_slash) out_.push_back('/');
    } else if (is_single_dot_segment(segment)) {
      out_.resize(segment_start - 1);
      if (!before_slash) out_.push_back('/');
    } else if (segment_start - 1 == url_.path_start_ && is_windows_drive_letter(segment) && is_file()) {
      out_[segment_start + 1] = ':';
    }
  }

  // path state: https://url.spec.whatwg.org/#path-state
  std::optional<State> path() {
    const auto& stops = special() ? path_stops.special : path_stops.other;
    out_.push_back('/');
    std::uint32_t segment_start = size();
    out_.append(pending_segment_);
    pending_segment_ = {};
    for (;;) {
      std::size_t run_end = pointer_;
      while (run_end < input_.size() && !stops[static_cast<unsigned char>(input_[run_end])]) ++run_end;
      out_.append(input_.data() + pointer_, run_end - pointer_);
      pointer_ = run_end;
      const int ch = c();
      const bool slash = ch == '/' || (special() && ch == '\\');
      if (!slash && ch != eof && (override_ || (ch != '?' && ch != '#'))) {
        append_percent_encoded_byte(out_, static_cast<unsigned char>(ch));
        ++pointer_;
        continue;
      }
      finish_segment(segment_start, slash);
      if (slash) {
        ++pointer_;
        out_.push_back('/');
        segment_start = size();
        continue;
      }
      if (ch == '?') {
        start_query();
        ++pointer_;
        return State::query;
      }
      if (ch == '#') {
        start_fragment();
        ++pointer_;
        return State::fragment;
      }
      return done();
    }
  }

  // opaque path state: https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
  std::optional<State> opaque_path() {
    for (;;) {
      std::size_t run_end = pointer_;
      while (run_end < input_.size()) {
        const auto byte = static_cast<unsigned char>(input_[run_end]);
        if (in_set(byte, c0_control_set) || byte == '?' || byte == '#' || byte == ' ') break;
        ++run_end;
      }
      out_.append(input_.data() + pointer_, run_end - pointer_);
      pointer_ = run_end;
      const int ch = c();
      if (ch == eof) return done();
      if (ch == '?') {
        start_query();
        ++pointer_;
        return State::query;
      }
      if (ch == '#') {
        start_fragment();
        ++pointer_;
        return State::fragment;
      }
      if (ch == ' ') {
        // A space right before the query or fragment is encoded so that it survives reparsing.
        if (next_is('?') || next_is('#')) {
          out_.append("%20");
        } else {
          out_.push_back(' ');
        }
      } else {
        append_percent_encoded_byte(out_, static_cast<unsigned char>(ch));
      }
      ++pointer_;
    }
  }

  // query state: https://url.spec.whatwg.org/#query-state
  std::optional<State> query() {
    const EncodeSet set = special() ? special_query_set : query_set;
    for (;;) {
      std::size_t run_end = pointer_;
      while (run_end < input_.size() && !in_set(static_cast<unsigned char>(input_[run_end]), set)) ++run_end;
      out_.append(input_.data() + pointer_, run_end - pointer_);
      pointer_ = run_end;
      const int ch = c();
      if (ch == eof) return done();
      if (ch == '#' && !override_) {
        start_fragment();
        ++pointer_;
        return State::fragment;
      }
      append_percent_encoded_byte(out_, static_cast<unsigned char>(ch));
      ++pointer_;
    }
  }

  // fragment state: https://url.spec.whatwg.org/#fragment-state
  std::optional<State> fragment() {
    append_percent_encoded(out_, remaining_from_pointer(), fragment_set);
    pointer_ = input_.size();
    return done();
  }

  // Stops the program when the finished record's offsets disagree with its serialisation: a fault
  // of the parser that must not reach the callers.
  void check_record() const {
    if constexpr (check_offsets) {
      if (const auto valid = url_.validate(); !valid) {
        std::fprintf(stderr, "corvan::url: inconsistent URL record \"%s\": %.*s\n", out_.c_str(),
                     static_cast<int>(valid.error().size()), valid.error().data());
        std::abort();
      }
    }
  }

  // Closes the last component and adds the "/." that a host-less path beginning with "//" needs.
  std::expected<void, ParseError> finish() {
    // A state override that stops within the authority leaves the empty path after what it wrote.
    if (component_ == Component::before_path) url_.path_start_ = url_.path_end_ = url_.query_end_ = size();
    close_component();
    if (out_.size() > UINT32_MAX - 2) return std::unexpected(ParseError{"URL too long"});
    if (url_.host_kind_ == HostKind::none && !url_.has_opaque_path_ &&
        std::string_view(out_)
            .substr(url_.path_start_, url_.path_end_ - url_.path_start_)
            .starts_with("//")) {
      out_.insert(url_.path_start_, "/.");
      url_.path_start_ += 2;
      url_.path_end_ += 2;
      url_.query_end_ += 2;
    }
    return {};
  }

  Url& url_;
  std::string& out_;
  std::string_view input_;
  std::size_t pointer_ = 0;
  const Url* base_;
  std::optional<State> override_;
  Component component_ = Component::before_path;
  std::string_view pending_segment_;
  bool failed_ = false;
  std::string error_;
};

namespace {

// What prepare_input needs to know about its input; most URLs hold neither.
struct InputScan {
  bool has_control = false;    // a byte below 0x20, which may be a tab or newline
  bool has_non_ascii = false;  // a byte from 0x80 up, which needs UTF-8 validation
};

// One pass, eight bytes at a time. A byte below 0x20 borrows into its high bit when 0x20 is
// subtracted; masking with ~word leaves out bytes from 0x80 up, which are counted separately. A
// borrow can mark a byte after a real control too, which does not change the answer.
InputScan scan_input(std::string_view text) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL, high_bits = 0x8080808080808080ULL;
  std::uint64_t controls = 0, high = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    controls |= (word - ones * 0x20) & ~word;
    high |= word;
  }
  for (; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20) controls |= 0x80;
    high |= byte;
  }
  return {(controls & high_bits) != 0, (high & high_bits) != 0};
}

bool is_tab_or_newline(char ch) {
  return ch == '\t' || ch == '\n' || ch == '\r';
}

// Strips (when asked), removes tabs and newlines, and repairs ill-formed UTF-8. Returns input itself
// when nothing needs changing, else a view of storage.
std::string_view prepare_input(std::string_view input, bool strip, std::string& storage) {
  if (strip) {
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  }
  const InputScan scan = scan_input(input);
  const bool has_tab_or_newline =
      scan.has_control && std::any_of(input.begin(), input.end(), is_tab_or_newline);
  const bool valid_utf8 = !scan.has_non_ascii || valid_utf8_prefix(input) == input.size();
  if (!has_tab_or_newline && valid_utf8) return input;
  if (has_tab_or_newline) {
    storage.reserve(input.size());
    for (const char ch : input) {
      if (!is_tab_or_newline(ch)) storage.push_back(ch);
    }
  } else {
    storage.assign(input);
  }
  if (!valid_utf8) storage = repair_utf8(storage);
  return storage;
}

}  // namespace

std::expected<Url, ParseError> parse_url(std::string_view input, const Url* base) {
  if (input.size() > max_input_length) return std::unexpected(ParseError{"URL too long"});
  std::string storage;
  const std::string_view text = prepare_input(input, true, storage);
  Url url;
  Parser parser(url, text, base, std::nullopt);
  TRY(parser.run(State::scheme_start));
  return url;
}

std::expected<Url, ParseError> parse_dummy_with_state_override(std::string_view input, State state_override,
                                                               std::string_view scheme) {
  if (input.size() > max_input_length) return std::unexpected(ParseError{"URL too long"});
  std::string storage;
  const std::string_view text = prepare_input(input, false, storage);
  Url url = Parser::dummy_record(scheme, state_override);
  Parser parser(url, text, nullptr, state_override);
  TRY(parser.run(state_override));
  return url;
}

}  // namespace corvan::url::detail
