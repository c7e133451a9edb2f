// The hand-off on Windows against another user of a shared temporary folder: the update folder takes
// nothing from its parent's access list (only this user and the system get in), and while the
// installer is being started its file can be read (and so run) but not written, renamed or deleted.
#include <windows.h>
// sddl.h needs the types of windows.h first.
#include <gtest/gtest.h>
#include <sddl.h>

#include <string>

#include "installer/install_update.h"
#include "installer/update_folder.h"
#include "installer_fixture.h"

namespace corvan::installer::testing {
namespace {

// The folder's access list in SDDL form ("D:P(A;OICI;FA;;;S-1-5-21-...)(...)").
std::string access_list_of(const std::filesystem::path& path) {
  DWORD size = 0;
  GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
  std::vector<unsigned char> descriptor(size);
  if (size == 0 ||
      !GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), size, &size)) {
    return "unreadable";
  }
  LPWSTR text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.data(), SDDL_REVISION_1,
                                                            DACL_SECURITY_INFORMATION, &text, nullptr)) {
    return "unconvertible";
  }
  std::string result;
  for (const wchar_t* c = text; *c != L'\0'; ++c) result += static_cast<char>(*c);
  LocalFree(text);
  return result;
}

std::string this_user_sid() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  GetTokenInformation(token, TokenUser, user.data(), size, &size);
  CloseHandle(token);
  LPWSTR text = nullptr;
  ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text);
  std::string result;
  for (const wchar_t* c = text; *c != L'\0'; ++c) result += static_cast<char>(*c);
  LocalFree(text);
  return result;
}

// Gives Everyone full access to the folder, passed on to everything created inside.
void open_to_everyone(const std::filesystem::path& folder) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;OICI;FA;;;WD)", SDDL_REVISION_1,
                                                                   &descriptor, nullptr));
  ASSERT_TRUE(SetFileSecurityW(folder.c_str(), DACL_SECURITY_INFORMATION, descriptor));
  LocalFree(descriptor);
  ASSERT_NE(access_list_of(folder).find("WD"), std::string::npos) << "the parent is open to everyone";
}

TEST(UpdateFolderWindows, TakesNothingFromAParentOpenToEveryone) {
  TempDir temp;
  open_to_everyone(temp.path());
  auto folder = create_update_folder(temp.path(), "Corvan", "1.2.0", [] { return std::string("Ab12Cd"); });
  ASSERT_TRUE(folder.has_value()) << folder.error().message;
  // Exactly two entries, full access for this user and for SYSTEM, passed on to what is made inside, and
  // nothing of the parent's. (Wine keeps neither the order nor the protected flag of the list it was
  // given, and passes files inside the parent's entries; the checklist has those for Windows.)
  const std::string rules = access_list_of(*folder);
  const std::string user_entry = "(A;OICI;FA;;;" + this_user_sid() + ")";
  EXPECT_NE(rules.find(user_entry), std::string::npos) << rules;
  EXPECT_NE(rules.find("(A;OICI;FA;;;SY)"), std::string::npos) << rules;
  EXPECT_EQ(rules.size(), std::string("D:").size() + user_entry.size() +
                              std::string("(A;OICI;FA;;;SY)").size() + (rules.starts_with("D:P") ? 1 : 0))
      << rules;
  EXPECT_EQ(rules.find("WD"), std::string::npos) << rules;
}

// What another process could do to the installer file while the launcher starts it.
struct Attempts {
  DWORD write_error = ERROR_SUCCESS;
  bool renamed = false;
  bool deleted = false;
  bool readable = false;
};

class ProbingLauncher final : public InstallerLauncher {
 public:
  Result<void> launch(const InstallerLaunch& launch) override {
    const std::filesystem::path installer = system::wide_of(launch.program);
    const HANDLE writer =
        CreateFileW(installer.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    attempts.write_error = writer == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    std::filesystem::path moved = installer;
    moved += L".swapped";
    attempts.renamed = MoveFileExW(installer.c_str(), moved.c_str(), 0) != 0;
    attempts.deleted = !attempts.renamed && DeleteFileW(installer.c_str()) != 0;
    // As the system opens a program it starts.
    const HANDLE reader =
        CreateFileW(installer.c_str(), GENERIC_READ | GENERIC_EXECUTE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    attempts.readable = reader != INVALID_HANDLE_VALUE;
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
    return {};
  }
  Attempts attempts;
};

struct HandoffCase {
  const char* name;
  Bytes package;
};

class InstallerFileWindows : public ::testing::TestWithParam<HandoffCase> {};

TEST_P(InstallerFileWindows, CannotBeChangedWhileTheInstallerStarts) {
  TempDir temp;
  auto launcher = std::make_shared<ProbingLauncher>();
  bool ended = false;
  const InstallEnvironment environment{.temp_directory = temp.path(),
                                       .folder_suffix = [] { return std::string("Ab12Cd"); },
                                       .launcher = launcher,
                                       .system_root = std::nullopt,
                                       .end_process = [&](int) { ended = true; }};
  update_client::AvailableUpdate update;
  update.version = "1.2.0";
  update.app_name = "Corvan";
  update.install.install_mode = "passive";
  ASSERT_TRUE(install_update(update, GetParam().package, environment).has_value());
  ASSERT_TRUE(ended);
  EXPECT_EQ(launcher->attempts.write_error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(launcher->attempts.renamed);
  EXPECT_FALSE(launcher->attempts.deleted);
  EXPECT_TRUE(launcher->attempts.readable) << "the system can still open the installer to start it";
}

INSTANTIATE_TEST_SUITE_P(Kinds, InstallerFileWindows,
                         ::testing::Values(HandoffCase{"nsis", nsis_package()},
                                           HandoffCase{"zip", make_zip({{"setup/Corvan.exe", "MZ zipped"}})}),
                         [](const auto& test_param) { return std::string(test_param.param.name); });

}  // namespace
}  // namespace corvan::installer::testing
