// The inline script and style finder over arbitrary markup: it must end, stay in bounds, and hand back
// texts that are no longer than the page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "manifest_gen/html_inline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  std::size_t total = 0;
  for (const auto& found : corvan::manifest_gen::inline_scripts_and_styles(html)) total += found.text.size();
  // Each NUL may grow to three bytes (U+FFFD); nothing else adds text.
  if (total > size * 3) std::abort();
  return 0;
}
