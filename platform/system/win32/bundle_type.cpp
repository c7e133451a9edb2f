#include "platform/system/bundle_type.h"

#include <windows.h>

#include <string_view>

namespace corvan::system {
namespace {

// The resource the packaging step links into the executable (installer/windows/bundle_type.rc.in):
// raw data named CORVAN_BUNDLE_TYPE, holding the kind as ASCII text without a terminator.
constexpr const wchar_t* kResourceName = L"CORVAN_BUNDLE_TYPE";
// A kind is a short word; anything longer is not a record of ours.
constexpr DWORD kMaxRecordSize = 16;

bool is_kind_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

std::optional<std::string> recorded_bundle_type() {
  HRSRC resource = FindResourceW(nullptr, kResourceName, MAKEINTRESOURCEW(10));  // 10 = RT_RCDATA
  if (resource == nullptr) return std::nullopt;
  const DWORD size = SizeofResource(nullptr, resource);
  if (size == 0 || size > kMaxRecordSize) return std::nullopt;
  HGLOBAL loaded = LoadResource(nullptr, resource);
  if (loaded == nullptr) return std::nullopt;
  const auto* bytes = static_cast<const char*>(LockResource(loaded));
  if (bytes == nullptr) return std::nullopt;
  const std::string_view text(bytes, size);
  for (const char c : text)
    if (!is_kind_character(c)) return std::nullopt;
  return std::string(text);
}

}  // namespace corvan::system
