/*
 * Converts between UTF-8 and UTF-16 with two calls each: the first measures the result, the second
 * fills a buffer of exactly that size. The lenient forms pass no error flag and give empty text if
 * a call fails. The strict forms pass MB_ERR_INVALID_CHARS or WC_ERR_INVALID_CHARS and give none
 * for invalid input.
 */
#include "platform/system/win32/wide_text.h"

#include <windows.h>

#include <limits>

namespace corvan::system {
namespace {

std::optional<std::string> convert(std::wstring_view wide, DWORD flags) {
  // Empty input returns at once, because both conversion functions fail when given a length of
  // zero.
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(CP_UTF8, flags, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::nullopt;
  std::string text(static_cast<std::size_t>(length), '\0');
  if (WideCharToMultiByte(CP_UTF8, flags, wide.data(), size, text.data(), length, nullptr, nullptr) != length)
    return std::nullopt;
  return text;
}

}  // namespace

std::wstring wide_of(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, text.data(), length);
  return text;
}

std::optional<std::wstring> strict_wide_of(std::string_view utf8) {
  if (utf8.empty()) return std::wstring();
  // The API takes the length as an int, so longer input cannot be passed.
  if (utf8.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, text.data(), length) != length)
    return std::nullopt;
  return text;
}

std::string utf8_of(std::wstring_view wide) {
  return convert(wide, 0).value_or(std::string());
}

std::optional<std::string> strict_utf8_of(std::wstring_view wide) {
  return convert(wide, WC_ERR_INVALID_CHARS);
}

}  // namespace corvan::system
