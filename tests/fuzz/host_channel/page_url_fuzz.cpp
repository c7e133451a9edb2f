// URL texts from pages and the engine, as arbitrary bytes: the scheme reader, the new-window filter
// and the local content path never crash, and agree with each other.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/common/local_content_path.h"
#include "platform/common/new_window_scheme.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  const auto scheme = corvan::host::url_scheme(url);
  if (corvan::host::is_new_window_scheme(url)) check(scheme.has_value());
  const auto path = corvan::host::local_content_path(url, "corvan-app", "localhost");
  if (path) {
    check(scheme == "corvan-app");
    check(!path->empty() && path->front() == '/');
    check(path->find_first_of("?#") == std::string_view::npos);
  }
  return 0;
}
