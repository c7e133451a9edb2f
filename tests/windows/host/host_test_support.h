// What the Win32 host's tests share: running a body inside the host's loop, and the Win32 window
// behind a host window.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>

#include "platform/host.h"
#include "platform/win32/host_window.h"

namespace corvan::host {

// Placement values as test failures print them.
inline void PrintTo(const PhysicalSize& size, std::ostream* out) {
  *out << size.width << "x" << size.height;
}
inline void PrintTo(const PhysicalPosition& position, std::ostream* out) {
  *out << "(" << position.x << ", " << position.y << ")";
}

}  // namespace corvan::host

namespace corvan::host::win32::testing {

// The value of a result, or none when it failed: compared against the expected value in checks.
template <typename T>
std::optional<T> ok(const Result<T>& result) {
  return result ? std::optional<T>(*result) : std::nullopt;
}

inline std::unique_ptr<Host> make_host() {
  auto host = create_host();
  EXPECT_TRUE(host) << (host ? "" : host.error().message);
  return host ? std::move(*host) : nullptr;
}

// Runs the body as the loop's setup hook, then ends the loop; the run must succeed.
inline void run_in_loop(Host& host, const std::function<void(Host&)>& body) {
  auto ran = host.run([&](Host& running) -> Result<void> {
    body(running);
    running.quit();
    return {};
  });
  EXPECT_TRUE(ran) << (ran ? "" : ran.error().message);
}

inline HWND handle_of(Window& window) {
  return dynamic_cast<Win32Window&>(window).handle();
}

inline WindowOptions test_window(std::string label) {
  return WindowOptions{.label = std::move(label), .title = "Corvan test", .inner_size = {640, 480}};
}

}  // namespace corvan::host::win32::testing
