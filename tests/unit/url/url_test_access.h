// The unit tests' way into a URL record: to check the offsets of a parsed URL, and to break them on
// purpose to see that the check notices.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "url/url.h"

namespace corvan::url::detail {

struct UrlTestAccess {
  // References to every field of a record.
  struct Record {
    std::string& buffer;
    std::uint32_t &scheme_end, &username_end, &host_start, &host_end, &port_end, &path_start, &path_end,
        &query_end, &port_value;
    HostKind& host_kind;
    bool &has_opaque_path, &has_query, &has_fragment, &special;
  };

  static Record record(Url& url) {
    return {url.buffer_,    url.scheme_end_,      url.username_end_, url.host_start_,   url.host_end_,
            url.port_end_,  url.path_start_,      url.path_end_,     url.query_end_,    url.port_value_,
            url.host_kind_, url.has_opaque_path_, url.has_query_,    url.has_fragment_, url.special_};
  }

  static std::expected<void, std::string_view> validate(const Url& url) { return url.validate(); }
};

}  // namespace corvan::url::detail
