#include "single_instance/win32/window_owner.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvan::single_instance {
namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

std::optional<std::wstring> image_path_of(HANDLE process) {
  std::wstring path(32768, L'\0');
  DWORD size = static_cast<DWORD>(path.size());
  if (!QueryFullProcessImageNameW(process, 0, path.data(), &size)) return std::nullopt;
  path.resize(size);
  return path;
}

// One TOKEN_INFORMATION_CLASS record of the token, in a buffer of the size the system asks for.
std::optional<std::vector<unsigned char>> token_record(HANDLE token, TOKEN_INFORMATION_CLASS what) {
  DWORD size = 0;
  GetTokenInformation(token, what, nullptr, 0, &size);
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> record(size);
  if (!GetTokenInformation(token, what, record.data(), size, &size)) return std::nullopt;
  return record;
}

struct TokenIdentity {
  std::vector<unsigned char> user;  // TOKEN_USER
  DWORD integrity = 0;              // the mandatory level's RID
};

std::optional<TokenIdentity> identity_of(HANDLE process) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return std::nullopt;
  const OwnedHandle token(raw);
  auto user = token_record(raw, TokenUser);
  auto label = token_record(raw, TokenIntegrityLevel);
  if (!user || !label) return std::nullopt;
  const PSID level = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(label->data())->Label.Sid;
  if (!IsValidSid(level) || *GetSidSubAuthorityCount(level) == 0) return std::nullopt;
  const DWORD integrity = *GetSidSubAuthority(level, *GetSidSubAuthorityCount(level) - 1U);
  return TokenIdentity{std::move(*user), integrity};
}

PSID user_sid(const TokenIdentity& identity) {
  return reinterpret_cast<const TOKEN_USER*>(identity.user.data())->User.Sid;
}

}  // namespace

bool owned_by_this_program(HWND window) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == 0) return false;
  // Full query access where it is granted (a process of this user at this level); the limited access
  // otherwise, which is all a process at a higher level grants, and enough for Windows to read its
  // token and image path.
  OwnedHandle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, owner));
  if (!process) process.reset(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, owner));
  if (!process) return false;

  const auto theirs = identity_of(process.get());
  const auto ours = identity_of(GetCurrentProcess());
  if (!theirs || !ours) return false;
  if (!EqualSid(user_sid(*theirs), user_sid(*ours))) return false;
  if (theirs->integrity < ours->integrity) return false;

  const auto their_image = image_path_of(process.get());
  const auto our_image = image_path_of(GetCurrentProcess());
  if (!their_image || !our_image) return false;
  return CompareStringOrdinal(their_image->c_str(), static_cast<int>(their_image->size()), our_image->c_str(),
                              static_cast<int>(our_image->size()), TRUE) == CSTR_EQUAL;
}

}  // namespace corvan::single_instance
