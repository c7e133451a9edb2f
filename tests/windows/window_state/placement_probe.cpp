// One run of a program that keeps its window's placement, as corvan.exe does: the Win32 host, the
// window-state keeper with its file in the user's roaming application data, and a window "main".
//
//   placement_probe place <x> <y> <width> <height> [maximized]   places the window, then ends (saved)
//   placement_probe report                                        prints the placement it opened with
//
// "report" prints "<x> <y> <width> <height> <maximized 0|1>" (outer position and inner size in physical
// pixels), the state file's path and, for a maximised window, "normal <x> <y> <width> <height>" after
// restoring it. Exit status 0, or 1 with the reason on standard error.
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/system/command_line.h"
#include "support/try.h"
#include "window_state/window_state.h"

namespace {

using namespace corvan;

constexpr std::string_view identifier = "test.window-state.corvan.windows";

std::int32_t number(const std::string& text) {
  std::int32_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

Result<void> place(host::Window& window, const std::vector<std::string>& args) {
  if (auto unmaximized = window.unmaximize(); !unmaximized) return unmaximized;
  if (auto moved = window.set_outer_position({number(args[2]), number(args[3])}); !moved) return moved;
  const host::PhysicalSize size{static_cast<std::uint32_t>(number(args[4])),
                                static_cast<std::uint32_t>(number(args[5]))};
  if (auto resized = window.set_inner_size(size); !resized) return resized;
  if (args.size() == 7 && args[6] == "maximized") return window.maximize();
  return {};
}

Result<void> report(host::Window& window, const std::filesystem::path& state_file) {
  const auto position = window.outer_position();
  const auto size = window.inner_size();
  const auto maximized = window.is_maximized();
  if (!position || !size || !maximized) return fail("the window's placement cannot be read");
  const std::u8string file = state_file.u8string();
  std::printf("%d %d %u %u %d\n%s\n", position->x, position->y, size->width, size->height, *maximized ? 1 : 0,
              std::string(file.begin(), file.end()).c_str());
  if (!*maximized) return {};
  // A maximised window keeps its normal placement underneath: restore it and report that too.
  if (auto restored = window.unmaximize(); !restored) return restored;
  const auto normal_position = window.outer_position();
  const auto normal_size = window.inner_size();
  if (!normal_position || !normal_size) return fail("the window's normal placement cannot be read");
  std::printf("normal %d %d %u %u\n", normal_position->x, normal_position->y, normal_size->width,
              normal_size->height);
  return {};
}

}  // namespace

int main() {
  const std::vector<std::string> args = system::program_arguments(0, nullptr);
  const bool placing = args.size() >= 6 && args[1] == "place";
  if (!placing && !(args.size() == 2 && args[1] == "report")) {
    std::fprintf(stderr, "usage: placement_probe place x y width height [maximized] | report\n");
    return 1;
  }
  auto host = host::create_host();
  if (!host) {
    std::fprintf(stderr, "no host: %s\n", host.error().message.c_str());
    return 1;
  }
  const auto config_folder = (*host)->config_folder();
  if (!config_folder) {
    std::fprintf(stderr, "no configuration folder: %s\n", config_folder.error().message.c_str());
    return 1;
  }
  window_state::WindowStateKeeper keeper(window_state::state_file_path(*config_folder, identifier));
  keeper.load();
  keeper.watch_windows(**host);
  (*host)->add_exit_handler([&] { keeper.save(**host); });

  const auto ran = (*host)->run([&](host::Host& running) -> Result<void> {
    auto window = TRY(running.create_window({.label = "main", .title = "placement probe"}));
    auto done = placing ? place(*window, args) : report(*window, keeper.state_file());
    if (!done) return done;
    running.quit();
    return {};
  });
  if (!ran) {
    std::fprintf(stderr, "%s\n", ran.error().message.c_str());
    return 1;
  }
  return 0;
}
