#include "support/json.h"

#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace corvan {
namespace {

using nlohmann::json;

// Builds the document from the reader's events so that duplicate members and the nesting depth can be
// checked while reading, before a deep or hostile document is ever built in full. Returning false from
// an event stops the reader at once.
class DocumentBuilder final : public nlohmann::json_sax<json> {
 public:
  explicit DocumentBuilder(const JsonReadOptions& options) : options_(options) {}

  bool null() override { return place(json(nullptr)) != nullptr; }
  bool boolean(bool value) override { return place(json(value)) != nullptr; }
  bool number_integer(number_integer_t value) override { return place(json(value)) != nullptr; }
  bool number_unsigned(number_unsigned_t value) override { return place(json(value)) != nullptr; }
  bool number_float(number_float_t value, const string_t& /*text*/) override {
    return place(json(value)) != nullptr;
  }
  bool string(string_t& value) override { return place(json(std::move(value))) != nullptr; }
  bool binary(binary_t& value) override { return place(json::binary(std::move(value))) != nullptr; }

  bool start_object(std::size_t /*size*/) override { return open(json::object()); }
  bool start_array(std::size_t /*size*/) override { return open(json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    json& object = *open_containers_.back();
    if (options_.reject_duplicate_members && object.contains(name)) {
      error_ = "duplicate member " + canonical_json(json(name)) + " in JSON object";
      return false;
    }
    // operator[] hands back the existing slot for a repeated name, so the last value wins.
    pending_member_ = &object[std::move(name)];
    return true;
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& error) override {
    error_ = error.what();
    return false;
  }

  const std::optional<std::string>& error() const { return error_; }
  json take_document() { return std::move(document_); }

 private:
  // Stores a finished value where the reader is: as the document, as the next array element, or as
  // the member whose name came last. Returns where it went.
  json* place(json value) {
    if (open_containers_.empty()) {
      document_ = std::move(value);
      return &document_;
    }
    json& container = *open_containers_.back();
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    *pending_member_ = std::move(value);
    return pending_member_;
  }

  bool open(json empty_container) {
    if (open_containers_.size() >= options_.max_depth) {
      error_ = "JSON nesting is deeper than " + std::to_string(options_.max_depth) + " levels";
      return false;
    }
    // The pointers stay valid: a container only grows again after every container inside it closed.
    open_containers_.push_back(place(std::move(empty_container)));
    return true;
  }

  bool close() {
    open_containers_.pop_back();
    return true;
  }

  const JsonReadOptions& options_;
  json document_;
  std::vector<json*> open_containers_;
  json* pending_member_ = nullptr;
  std::optional<std::string> error_;
};

}  // namespace

Result<nlohmann::json> parse_json(std::string_view text, const JsonReadOptions& options) {
  // No JSON text contains a raw NUL byte, but the reader takes one for the end of the input and would
  // accept "{}" followed by a NUL and anything at all.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    return fail("invalid JSON text: NUL byte at offset " + std::to_string(nul));
  }
  try {
    DocumentBuilder builder(options);
    const bool complete = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json,
                                          /*strict=*/true, /*ignore_comments=*/false);
    if (!complete || builder.error()) {
      return fail(builder.error().value_or("invalid JSON text"));
    }
    return builder.take_document();
  } catch (const std::exception& e) {
    return fail(std::string("JSON reading failed: ") + e.what());
  }
}

std::string canonical_json(const nlohmann::json& value) {
  // nlohmann::json keeps object members in a std::map keyed by std::string, whose ordering compares
  // chars as unsigned bytes, so the compact dump is already in byte-wise ascending key order.
  return value.dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
}

}  // namespace corvan
