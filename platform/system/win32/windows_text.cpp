/*
 * Converts UTF-8 to UTF-16 and back, and turns Windows error codes into text. Each conversion
 * first asks the converting function for the length, then fills a buffer of exactly that size.
 */
#include "platform/system/win32/windows_text.h"

namespace corvan::system::win32 {

std::wstring wide_of(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), length);
  return text;
}

std::string utf8_of(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr,
                      nullptr);
  return text;
}

std::string system_message(DWORD code) {
  wchar_t* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER, the system allocates the text and stores its address
  // through the pointer passed, hence the cast of &text; LocalFree releases it below.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (length > 0 && text != nullptr) {
    std::wstring_view view(text, length);
    // Trailing line breaks and spaces are cut, so the message can sit inside a longer line.
    while (!view.empty() && (view.back() == L'\r' || view.back() == L'\n' || view.back() == L' ')) {
      view.remove_suffix(1);
    }
    message = utf8_of(view);
  }
  if (text != nullptr) LocalFree(text);
  return message.empty() ? "Windows error " + std::to_string(code) : message;
}

}  // namespace corvan::system::win32
