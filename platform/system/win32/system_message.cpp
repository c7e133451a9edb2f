/*
 * Turns a Windows error code into the system's message text, with its trailing line break cut off,
 * or into a numeric text when no message exists.
 */
#include "platform/system/win32/system_message.h"

#include "platform/system/win32/wide_text.h"

namespace corvan::system::win32 {

std::string system_message(DWORD code, HMODULE messages) {
  wchar_t* text = nullptr;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  // FROM_SYSTEM stays set, so a code missing from the module's table is still looked up among the
  // system's messages.
  if (messages != nullptr) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  const DWORD length = FormatMessageW(flags, messages, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (length > 0 && text != nullptr) {
    std::wstring_view view(text, length);
    while (!view.empty() && (view.back() == L'\r' || view.back() == L'\n' || view.back() == L' ')) {
      view.remove_suffix(1);
    }
    message = system::utf8_of(view);
  }
  if (text != nullptr) LocalFree(text);
  return message.empty() ? "Windows error " + std::to_string(code) : message;
}

}  // namespace corvan::system::win32
