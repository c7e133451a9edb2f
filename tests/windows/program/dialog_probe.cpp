// Finds a dialog window of another process in this Wine session as a user would see it, for the
// whole-program test: waits for a visible dialog ("#32770") with the given title, writes the texts of its
// controls (UTF-8, one a line) to a file, and with "press-ok" presses its OK button.
//
//   dialog_probe <title> <texts file> [press-ok]
//
// Exit status: 0 when the dialog was found (and OK pressed when asked), 1 when none showed within the
// time limit, 2 for a wrong command line.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/command_line.h"
#include "platform/system/win32/wide_text.h"

namespace {

using namespace std::chrono_literals;

constexpr auto limit = 180s;  // Wine on a loaded machine can take long to start the program

std::wstring text_of(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

HWND wait_for_dialog(const std::wstring& title) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < give_up) {
    HWND dialog = FindWindowW(L"#32770", title.c_str());
    if (dialog != nullptr && IsWindowVisible(dialog)) return dialog;
    std::this_thread::sleep_for(20ms);
  }
  return nullptr;
}

}  // namespace

int main() {
  const std::vector<std::string> args = corvan::system::program_arguments(0, nullptr);
  if (args.size() < 3 || args.size() > 4 || (args.size() == 4 && args[3] != "press-ok")) return 2;
  HWND dialog = wait_for_dialog(corvan::system::wide_of(args[1]));
  if (dialog == nullptr) return 1;

  std::wstring texts;
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM found) {
        *reinterpret_cast<std::wstring*>(found) += text_of(child) + L"\n";
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  std::ofstream(std::filesystem::path(corvan::system::wide_of(args[2])), std::ios::binary)
      << corvan::system::utf8_of(texts);

  if (args.size() == 4) PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  return 0;
}
