// A real Win32 window of the host: creation, placement in physical pixels, the window states and the
// events they raise.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "platform/system/win32/wide_text.h"
#include "support/try.h"

namespace corvan::host::win32::testing {
namespace {

// Screen coordinates of the whole window, frame included; a failed call leaves the zeroed
// rectangle.
RECT frame_of(HWND window) {
  RECT frame{};
  GetWindowRect(window, &frame);
  return frame;
}

// MONITOR_DEFAULTTONEAREST always yields a monitor, even for a window off every screen; cbSize
// must be set first or GetMonitorInfoW fails.
MONITORINFO monitor_of(HWND window) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
  return info;
}

// WS_CAPTION is two style bits together, so both must be set; a frame here also needs the sizing
// border.
bool has_frame(HWND window) {
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  return (style & WS_CAPTION) == WS_CAPTION && (style & WS_THICKFRAME) != 0;
}

// Rounds half up: 700 logical at scale 1.25 gives 875.0 + 0.5 truncated to 875; 500 at 1.5 gives
// 750.
std::uint32_t physical(std::uint32_t logical, double scale) {
  return static_cast<std::uint32_t>(logical * scale + 0.5);
}

TEST(Win32Window, OpensWithTitleLogicalSizeAtTheMonitorScaleCentredAndShown) {
  auto shell_host = make_host();
  ASSERT_TRUE(shell_host);
  run_in_loop(*shell_host, [](Host& host) {
    auto options = test_window("main");
    options.title = "Corvan \xE2\x80\x93 gr\xC3\xBC\xC3\x9F";  // "Corvan – grüß"
    options.inner_size = {700, 500};
    auto created = host.create_window(options);
    ASSERT_TRUE(created) << created.error().message;
    Window& window = **created;
    HWND handle = handle_of(window);

    wchar_t title[64]{};
    GetWindowTextW(handle, title, 64);
    EXPECT_EQ(std::wstring(title), L"Corvan \u2013 gr\u00FC\u00DF");

    const auto scale = window.scale_factor();
    ASSERT_TRUE(scale);
    // The scale is the window's DPI over 96, e.g. 144 DPI gives 1.5.
    EXPECT_EQ(*scale, GetDpiForWindow(handle) / 96.0);
    EXPECT_EQ(ok(window.inner_size()), (PhysicalSize{physical(700, *scale), physical(500, *scale)}));

    const RECT frame = frame_of(handle);
    const RECT work = monitor_of(handle).rcWork;
    // Sums of opposite edges are twice the centres, so no division is needed; the tolerance of 1
    // covers an odd leftover pixel when the free space can't be split evenly.
    EXPECT_LE(std::abs((frame.left + frame.right) - (work.left + work.right)), 1);
    EXPECT_LE(std::abs((frame.top + frame.bottom) - (work.top + work.bottom)), 1);
    // The outer position is the frame's top-left corner, not the client area's.
    EXPECT_EQ(ok(window.outer_position()), (PhysicalPosition{frame.left, frame.top}));

    EXPECT_EQ(ok(window.is_visible()), true);
    EXPECT_TRUE(IsWindowVisible(handle));
    EXPECT_EQ(ok(window.is_decorated()), true);
    EXPECT_TRUE(has_frame(handle));
    EXPECT_EQ(ok(window.is_maximized()), false);
    EXPECT_EQ(ok(window.is_minimized()), false);
    EXPECT_EQ(ok(window.is_fullscreen()), false);
    EXPECT_EQ(host.find_window("main"), &window);
  });
}

TEST(Win32Window, HiddenWindowStaysHiddenUntilShown) {
  auto shell_host = make_host();
  ASSERT_TRUE(shell_host);
  run_in_loop(*shell_host, [](Host& host) {
    auto options = test_window("hidden");
    options.visible = false;
    auto window = host.create_window(options);
    ASSERT_TRUE(window);
    EXPECT_EQ(ok((*window)->is_visible()), false);
    ASSERT_TRUE((*window)->show());
    EXPECT_EQ(ok((*window)->is_visible()), true);
    ASSERT_TRUE((*window)->hide());
    EXPECT_EQ(ok((*window)->is_visible()), false);
    EXPECT_FALSE(IsWindowVisible(handle_of(**window)));
  });
}

TEST(Win32Window, LabelsAreUniqueAndRequired) {
  auto shell_host = make_host();
  ASSERT_TRUE(shell_host);
  run_in_loop(*shell_host, [](Host& host) {
    ASSERT_TRUE(host.create_window(test_window("main")));
    EXPECT_FALSE(host.create_window(test_window("main")));
    EXPECT_FALSE(host.create_window(test_window("")));
    // The label is unique and not empty, so this refusal can only come from the title, whose bytes
    // fail conversion.
    EXPECT_FALSE(host.create_window(WindowOptions{.label = "bad-title", .title = "\xC3\x28"}));
    EXPECT_EQ(host.find_window("other"), nullptr);
  });
}

TEST(Win32Window, MovesAndResizesInPhysicalPixelsWithEvents) {
  auto shell_host = make_host();
  ASSERT_TRUE(shell_host);
  run_in_loop(*shell_host, [](Host& host) {
    auto created = host.create_window(test_window("main"));
    ASSERT_TRUE(created);
    Window& window = **created;
    std::vector<WindowEvent> events;
    window.add_event_handler([&](Window&, const WindowEvent& event) { events.push_back(event); });

    struct Step {
      PhysicalPosition position;
      PhysicalSize size;
    };
    for (const Step& step :
         {Step{{100, 80}, {500, 400}}, Step{{-40, 30}, {900, 620}}, Step{{0, 0}, {321, 233}}}) {
      SCOPED_TRACE(std::to_string(step.position.x) + "," + std::to_string(step.position.y));
      // Cleared per step so only the events of this move and resize are counted.
      events.clear();
      ASSERT_TRUE(window.set_outer_position(step.position));
      EXPECT_EQ(ok(window.outer_position()), step.position);
      ASSERT_TRUE(window.set_inner_size(step.size));
      EXPECT_EQ(ok(window.inner_size()), step.size);
      RECT client{};
      GetClientRect(handle_of(window), &client);
      // GetClientRect always starts at 0,0, so right and bottom are the width and height.
      EXPECT_EQ(PhysicalSize(client.right, client.bottom), step.size);
      const RECT frame = frame_of(handle_of(window));
      EXPECT_EQ((PhysicalPosition{frame.left, frame.top}), step.position);
      // Exactly one move and one resize per step, in that order: the move comes from
      // set_outer_position and the resize from set_inner_size.
      ASSERT_EQ(events.size(), 2u);
      ASSERT_TRUE(std::holds_alternative<WindowMoved>(events[0]));
      EXPECT_EQ(std::get<WindowMoved>(events[0]).position, step.position);
      ASSERT_TRUE(std::holds_alternative<WindowResized>(events[1]));
      EXPECT_EQ(std::get<WindowResized>(events[1]).size, step.size);
    }
  });
}

TEST(Win32Window, ComesForwardFromMinimisedAndTakesTheForeground) {
  auto shell_host = make_host();
  ASSERT_TRUE(shell_host);
  run_in_loop(*shell_host, [](Host& host) {
    auto first = host.create_window(test_window("first"));
    auto second = host.create_window(test_window("second"));
    ASSERT_TRUE(first && second);
    // The window created last takes the foreground.
    EXPECT_EQ(GetForegroundWindow(), handle_of(**second));
    ASSERT_TRUE((*first)->minimize());
    ASSERT_TRUE((*first)->unminimize());
    EXPECT_EQ(ok((*first)->is_minimized()), false);
    // Showing and focusing bring the first window back in front of the second, which held the
    // foreground.
    ASSERT_TRUE((*first)->show());
    const auto focused = (*first)->set_focus();
    ASSERT_TRUE(focused) << focused.error().message;
    EXPECT_EQ(GetForegroundWindow(), handle_of(**first));
    // Un-minimising a window that is not minimised changes nothing.
    ASSERT_TRUE((*second)->unminimize());
    EXPECT_EQ(ok((*second)->is_minimized()), false);
    EXPECT_EQ(ok((*second)->is_maximized()), false);
  });
}

TEST(Win32Window, KeepsTheMinimumInnerSize) {
  auto shell_host = make_host();
  ASSERT_TRUE(shell_host);
  run_in_loop(*shell_host, [](Host& host) {
    auto options = test_window("main");
    options.min_inner_size = LogicalSize{400, 560};
    options.inner_size = {800, 700};
    auto window = host.create_window(options);
    ASSERT_TRUE(window);
    const double scale = *(*window)->scale_factor();
    // 100x100 lies below the minimum, so the size is raised to the minimum's logical size at the
    // window's scale: at scale 1 that gives 400x560.
    ASSERT_TRUE((*window)->set_inner_size({100, 100}));
    EXPECT_EQ(ok((*window)->inner_size()), (PhysicalSize{physical(400, scale), physical(560, scale)}));
    ASSERT_TRUE((*window)->set_inner_size({1000, 600}));
    // A size above the minimum is kept as given, in physical pixels, without scaling.
    EXPECT_EQ(ok((*window)->inner_size()), (PhysicalSize{1000, 600}));
  });
}

TEST(Win32Window, MaximisesMinimisesAndRestoresThePlacement) {
  auto shell_host = make_host();
  ASSERT_TRUE(shell_host);
  run_in_loop(*shell_host, [](Host& host) {
    auto created = host.create_window(test_window("main"));
    ASSERT_TRUE(created);
    Window& window = **created;
    ASSERT_TRUE(window.set_outer_position({120, 90}));
    ASSERT_TRUE(window.set_inner_size({600, 400}));

    ASSERT_TRUE(window.maximize());
    EXPECT_EQ(ok(window.is_maximized()), true);
    EXPECT_TRUE(IsZoomed(handle_of(window)));
    const RECT work = monitor_of(handle_of(window)).rcWork;
    const auto maximised = window.inner_size();
    ASSERT_TRUE(maximised);
    EXPECT_GT(maximised->width, 600u);
    EXPECT_GT(maximised->height, 400u);
    // Only the width is checked against the work area.
    EXPECT_LE(maximised->width, static_cast<std::uint32_t>(work.right - work.left));
    ASSERT_TRUE(window.unmaximize());
    EXPECT_EQ(ok(window.is_maximized()), false);
    // Leaving the maximised state restores the placement that was set before maximising.
    EXPECT_EQ(ok(window.outer_position()), (PhysicalPosition{120, 90}));
    EXPECT_EQ(ok(window.inner_size()), (PhysicalSize{600, 400}));

    ASSERT_TRUE(window.minimize());
    EXPECT_EQ(ok(window.is_minimized()), true);
    EXPECT_TRUE(IsIconic(handle_of(window)));
    ASSERT_TRUE(window.unminimize());
    EXPECT_EQ(ok(window.is_minimized()), false);
    // Un-minimising likewise gives back the same position and size.
    EXPECT_EQ(ok(window.outer_position()), (PhysicalPosition{120, 90}));
    EXPECT_EQ(ok(window.inner_size()), (PhysicalSize{600, 400}));
  });
}

TEST(Win32Window, FullScreenCoversTheMonitorWithoutFrameAndLeavingItRestoresThePlacement) {
  auto shell_host = make_host();
  ASSERT_TRUE(shell_host);
  run_in_loop(*shell_host, [](Host& host) {
    auto created = host.create_window(test_window("main"));
    ASSERT_TRUE(created);
    Window& window = **created;
    HWND handle = handle_of(window);
    ASSERT_TRUE(window.set_outer_position({150, 100}));
    ASSERT_TRUE(window.set_inner_size({640, 360}));

    // The second round starts maximised, so full screen must also remember the maximised state.
    for (const bool maximised_before : {false, true}) {
      SCOPED_TRACE(maximised_before ? "from maximised" : "from normal");
      if (maximised_before) {
        ASSERT_TRUE(window.maximize());
      }
      // Captured after maximising, so in the second round the frame to restore is the maximised
      // one.
      const RECT before = frame_of(handle);
      const auto inner_before = ok(window.inner_size());

      ASSERT_TRUE(window.set_fullscreen(true));
      EXPECT_EQ(ok(window.is_fullscreen()), true);
      EXPECT_FALSE(has_frame(handle));
      // rcMonitor, not rcWork: full screen covers the whole monitor, taskbar area included.
      const RECT monitor = monitor_of(handle).rcMonitor;
      const RECT frame = frame_of(handle);
      EXPECT_EQ(frame.left, monitor.left);
      EXPECT_EQ(frame.top, monitor.top);
      EXPECT_EQ(frame.right, monitor.right);
      EXPECT_EQ(frame.bottom, monitor.bottom);
      // Without a frame the client area is the whole monitor.
      EXPECT_EQ(ok(window.inner_size()),
                (PhysicalSize{static_cast<std::uint32_t>(monitor.right - monitor.left),
                              static_cast<std::uint32_t>(monitor.bottom - monitor.top)}));

      ASSERT_TRUE(window.set_fullscreen(false));
      EXPECT_EQ(ok(window.is_fullscreen()), false);
      EXPECT_TRUE(has_frame(handle));
      // Leaving full screen restores the maximised state exactly as it was before.
      EXPECT_EQ(ok(window.is_maximized()), maximised_before);
      const RECT after = frame_of(handle);
      EXPECT_EQ(after.left, before.left);
      EXPECT_EQ(after.top, before.top);
      EXPECT_EQ(after.right, before.right);
      EXPECT_EQ(after.bottom, before.bottom);
      EXPECT_EQ(ok(window.inner_size()), inner_before);
      if (maximised_before) {
        // Unmaximised again so the final checks find the placement set at the start, 150,100 and
        // 640x360.
        ASSERT_TRUE(window.unmaximize());
      }
    }
    EXPECT_EQ(ok(window.outer_position()), (PhysicalPosition{150, 100}));
    EXPECT_EQ(ok(window.inner_size()), (PhysicalSize{640, 360}));
  });
}

TEST(Win32Window, DecorationsComeAndGoWithTheFrame) {
  auto shell_host = make_host();
  ASSERT_TRUE(shell_host);
  run_in_loop(*shell_host, [](Host& host) {
    auto created = host.create_window(test_window("main"));
    ASSERT_TRUE(created);
    Window& window = **created;
    HWND handle = handle_of(window);

    ASSERT_TRUE(window.set_decorated(false));
    EXPECT_EQ(ok(window.is_decorated()), false);
    EXPECT_FALSE(has_frame(handle));
    // Without a frame the client area is the whole window.
    const RECT frame = frame_of(handle);
    EXPECT_EQ(ok(window.inner_size()), (PhysicalSize{static_cast<std::uint32_t>(frame.right - frame.left),
                                                     static_cast<std::uint32_t>(frame.bottom - frame.top)}));

    // Full screen keeps the wish: leaving it gives back a window without frame.
    ASSERT_TRUE(window.set_fullscreen(true));
    ASSERT_TRUE(window.set_fullscreen(false));
    // The frame stays off after leaving full screen because decorations were turned off before.
    EXPECT_FALSE(has_frame(handle));

    ASSERT_TRUE(window.set_decorated(true));
    EXPECT_EQ(ok(window.is_decorated()), true);
    EXPECT_TRUE(has_frame(handle));
    const auto inner = window.inner_size();
    const RECT framed = frame_of(handle);
    ASSERT_TRUE(inner);
    // With the frame back, the caption takes height, so the client area is shorter than the
    // window.
    EXPECT_LT(inner->height, static_cast<std::uint32_t>(framed.bottom - framed.top));
  });
}

TEST(Win32Window, MonitorsAreListedAndTheWindowLiesOnOne) {
  auto shell_host = make_host();
  ASSERT_TRUE(shell_host);
  run_in_loop(*shell_host, [](Host& host) {
    auto monitors = host.monitors();
    ASSERT_TRUE(monitors) << monitors.error().message;
    ASSERT_FALSE(monitors->empty());
    // Every listed monitor has a name, a size and a scale factor above zero.
    for (const Monitor& monitor : *monitors) {
      EXPECT_FALSE(monitor.name.empty());
      EXPECT_GT(monitor.size.width, 0u);
      EXPECT_GT(monitor.size.height, 0u);
      EXPECT_GT(monitor.scale_factor, 0.0);
    }
    auto window = host.create_window(test_window("main"));
    ASSERT_TRUE(window);
    const auto position = (*window)->outer_position();
    ASSERT_TRUE(position);
    // A window counts as on a monitor when its top-left corner lies in that monitor's half-open
    // rectangle; a corner on the right or bottom edge belongs to the next one.
    const bool on_one = std::ranges::any_of(*monitors, [&](const Monitor& monitor) {
      return position->x >= monitor.position.x &&
             position->x < monitor.position.x + static_cast<std::int32_t>(monitor.size.width) &&
             position->y >= monitor.position.y &&
             position->y < monitor.position.y + static_cast<std::int32_t>(monitor.size.height);
    });
    EXPECT_TRUE(on_one);
    // The monitor Windows names for the window is in the list, under its device name.
    MONITORINFOEXW info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromWindow(handle_of(**window), MONITOR_DEFAULTTONEAREST), &info);
    // Converted to UTF-8 so it can be compared with the monitor names the host reports.
    const std::string name = system::utf8_of(info.szDevice);
    EXPECT_TRUE(std::ranges::any_of(*monitors, [&](const Monitor& monitor) {
      return monitor.name == name &&
             monitor.position == PhysicalPosition{info.rcMonitor.left, info.rcMonitor.top};
    }));
  });
}

TEST(Win32Window, CloseRaisesTheRequestThenDestroysTheWindowAndTheLastOneEndsTheLoop) {
  auto shell_host = make_host();
  ASSERT_TRUE(shell_host);
  std::vector<std::string> log;
  shell_host->add_exit_handler([&] { log.push_back("exit"); });
  auto ran = shell_host->run([&](Host& host) -> Result<void> {
    auto first = host.create_window(test_window("first"));
    auto second = host.create_window(test_window("second"));
    if (!first || !second) return fail("no window");
    for (Window* window : {*first, *second}) {
      // The label is copied at registration, so the handler can still log it while the window is
      // being closed.
      window->add_event_handler([&, label = window->label()](Window& closing, const WindowEvent& event) {
        if (!std::holds_alternative<WindowCloseRequested>(event)) return;
        // The window still exists while its handlers run.
        log.push_back("close " + label + (host.find_window(label) == &closing ? " (alive)" : " (gone)"));
        if (label == "first") {
          // Posted so it runs after the first window's close has finished; by then the window must
          // be gone from the host.
          host.post([&] {
            log.push_back(host.find_window("first") == nullptr ? "first destroyed" : "first remains");
            // Closing the second and last window ends the loop, which then raises the exit event.
            host.find_window("second")->close();
          });
        }
      });
    }
    (*first)->close();
    log.push_back("asked");
    return {};
  });
  ASSERT_TRUE(ran) << ran.error().message;
  // "asked" comes first: close only queues the request, and the handlers run later from the loop.
  EXPECT_EQ(log, (std::vector<std::string>{"asked", "close first (alive)", "first destroyed",
                                           "close second (alive)", "exit"}));
  EXPECT_EQ(shell_host->find_window("second"), nullptr);
}

TEST(Win32Window, QuitFromACloseRequestEndsTheLoopOnce) {
  auto shell_host = make_host();
  ASSERT_TRUE(shell_host);
  std::vector<std::string> log;
  shell_host->add_exit_handler([&] { log.push_back("exit"); });
  auto ran = shell_host->run([&](Host& host) -> Result<void> {
    auto window = TRY(host.create_window(test_window("main")));
    (window)->add_event_handler([&](Window&, const WindowEvent& event) {
      if (!std::holds_alternative<WindowCloseRequested>(event)) return;
      log.push_back("close requested");
      // Quitting from inside the close request ends the loop; the log then shows a single exit.
      host.quit();
    });
    (window)->close();
    return {};
  });
  ASSERT_TRUE(ran) << ran.error().message;
  EXPECT_EQ(log, (std::vector<std::string>{"close requested", "exit"}));
  // The window is destroyed even though it was quit, not closed to the end.
  EXPECT_EQ(shell_host->find_window("main"), nullptr);
}

TEST(Win32Window, WindowIconHoldsTheImagePixels) {
  auto shell_host = make_host();
  ASSERT_TRUE(shell_host);
  run_in_loop(*shell_host, [](Host& host) {
    Image image{
        .width = 2, .height = 2, .rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 255}};
    auto options = test_window("main");
    options.icon = image;
    auto window = host.create_window(options);
    ASSERT_TRUE(window);
    // ICON_BIG asks for the large icon, the one the host set from the image.
    auto icon = reinterpret_cast<HICON>(SendMessageW(handle_of(**window), WM_GETICON, ICON_BIG, 0));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(format.bmiHeader);
    format.bmiHeader.biWidth = 2;
    // A negative height asks for a top-down bitmap, so row 0 is the image's first row.
    format.bmiHeader.biHeight = -2;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint8_t> bgra(16);
    HDC screen = GetDC(nullptr);
    // GetDIBits needs a device context; the screen's is borrowed and given back at once.
    const int rows = GetDIBits(screen, info.hbmColor, 0, 2, bgra.data(), &format, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    // GetIconInfo hands out its own copies of the colour and mask bitmaps, which the caller must
    // delete.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    ASSERT_EQ(rows, 2);
    // Red and blue trade places and alpha stays: 255,0,0,255 becomes 0,0,255,255 and 10,20,30,255
    // becomes 30,20,10,255; the half-transparent green keeps 255 and the fully transparent blue
    // keeps 255, so the colours are stored without being multiplied by alpha.
    EXPECT_EQ(bgra,
              (std::vector<std::uint8_t>{0, 0, 255, 255, 0, 255, 0, 128, 255, 0, 0, 0, 30, 20, 10, 255}));
  });
}

}  // namespace
}  // namespace corvan::host::win32::testing
