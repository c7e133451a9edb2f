/*
 * Windows forms of the private folder and of files that are made new or held unchanged.
 * create_private_folder turns the process user's SID into an access list that admits only that
 * user and the system, and makes the folder with it. NewFile and HeldFile each own a CreateFileW
 * handle, kept as an integer with -1 meaning none. NewFile's file is made new, written in chunks
 * and closed; HeldFile opens an existing file and checks it against expected bytes while others
 * may only read it.
 */
#include "platform/system/new_file.h"

#include <windows.h>
// sddl.h needs the types of windows.h first.
#include <sddl.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/system/win32/system_message.h"
#include "platform/system/win32/wide_text.h"
#include "support/try.h"

namespace corvan::system {
namespace {

HANDLE handle_of(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

std::unexpected<Error> last_failure() {
  return fail(win32::system_message(GetLastError()));
}

// "D:P(A;OICI;FA;;;<this user>)(A;OICI;FA;;;SY)": a protected access list (nothing inherited from the
// parent) that gives this user and the system full access, passed on to everything created inside.
Result<std::wstring> private_folder_rules() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return last_failure();
  DWORD size = 0;
  // This first call passes no buffer and only reports the size of the TOKEN_USER record, so its
  // own result is not checked.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  const bool read = size != 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size);
  // Read before CloseHandle, which may change the thread's last error.
  const DWORD error = GetLastError();
  CloseHandle(token);
  if (!read) return fail(win32::system_message(error));
  LPWSTR sid_text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid, &sid_text)) {
    return last_failure();
  }
  std::wstring rules = L"D:P(A;OICI;FA;;;" + std::wstring(sid_text) + L")(A;OICI;FA;;;SY)";
  LocalFree(sid_text);
  return rules;
}

}  // namespace

Result<bool> create_private_folder(const std::filesystem::path& path) {
  const auto rules = TRY(private_folder_rules());
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The system allocates the descriptor; LocalFree releases it below, whether or not the folder
  // gets made.
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(rules.c_str(), SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    return last_failure();
  }
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof(attributes);
  attributes.lpSecurityDescriptor = descriptor;
  attributes.bInheritHandle = FALSE;
  // CreateDirectoryW fails with ERROR_ALREADY_EXISTS for anything already there, a file or a
  // reparse point included, so a folder made here is always new and ours.
  const bool created = CreateDirectoryW(path.c_str(), &attributes);
  const DWORD error = GetLastError();
  LocalFree(descriptor);
  // true means the folder was just made with these rules; false means something already had the
  // name, and its access rules may differ.
  if (created) return true;
  if (error == ERROR_ALREADY_EXISTS) return false;
  return fail(win32::system_message(error));
}

Result<NewFile> NewFile::create(const std::filesystem::path& path) {
  // CREATE_NEW never opens an existing file or follows a link of that name.
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return last_failure();
  // INVALID_HANDLE_VALUE is -1 as an integer, the same value that marks an empty object, so it is
  // returned above and never stored.
  return NewFile(reinterpret_cast<std::intptr_t>(file));
}

// The source is left holding -1, so its destructor closes nothing, and write or close on it fail
// with ERROR_INVALID_HANDLE.
NewFile::NewFile(NewFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) CloseHandle(handle_of(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

NewFile::~NewFile() {
  if (handle_ != -1) CloseHandle(handle_of(handle_));
}

Result<void> NewFile::write(std::span<const std::uint8_t> bytes) {
  if (handle_ == -1) return fail(win32::system_message(ERROR_INVALID_HANDLE));
  while (!bytes.empty()) {
    // WriteFile takes a DWORD count, so at most 1 GiB goes per call; a short write moves the span
    // by what was written and loops. For example, 2.5 GiB takes at least three calls.
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(handle_of(handle_), bytes.data(), chunk, &written, nullptr)) return last_failure();
    bytes = bytes.subspan(written);
  }
  return {};
}

Result<void> NewFile::close() {
  if (handle_ == -1) return fail(win32::system_message(ERROR_INVALID_HANDLE));
  // The member becomes -1 before CloseHandle runs, so even a failed close leaves the object empty,
  // and the destructor never closes the handle twice.
  if (!CloseHandle(handle_of(std::exchange(handle_, -1)))) return last_failure();
  return {};
}

Result<HeldFile> HeldFile::hold_unchanged(const std::filesystem::path& path,
                                          std::span<const std::uint8_t> bytes) {
  // Others may read the file (the installer's process, the system starting it), never write, rename or
  // delete it while this handle is open.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return last_failure();
  // From here on the handle belongs to held, which closes it on every failing return below.
  HeldFile held(reinterpret_cast<std::intptr_t>(file));
  std::vector<std::uint8_t> buffer(1024 * 1024);
  std::span<const std::uint8_t> expected = bytes;
  for (;;) {
    DWORD count = 0;
    if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &count, nullptr))
      return last_failure();
    if (count == 0) break;
    // A chunk longer than the bytes still expected means the file is too long; testing that first
    // also keeps std::equal within the expected span.
    if (count > expected.size() || !std::equal(buffer.begin(), buffer.begin() + count, expected.begin())) {
      return fail("the file " + path.string() + " does not hold the bytes written to it");
    }
    expected = expected.subspan(count);
  }
  // Expected bytes left over mean the file is shorter than what was written.
  if (!expected.empty()) return fail("the file " + path.string() + " does not hold the bytes written to it");
  return held;
}

HeldFile::HeldFile(HeldFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) CloseHandle(handle_of(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

HeldFile::~HeldFile() {
  if (handle_ != -1) CloseHandle(handle_of(handle_));
}

}  // namespace corvan::system
