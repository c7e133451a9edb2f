// register_schemes on Windows: for each scheme, the per-user class key
//   HKEY_CURRENT_USER\Software\Classes\<scheme>
//     (default)      "URL:<identifier> protocol"
//     "URL Protocol" ""
//     DefaultIcon\(default)         "<executable>,0"
//     shell\open\command\(default)  "\"<executable>\" \"%1\""
// all REG_SZ, overwritten at every start so that they name the executable started last, and never
// removed. The first failing call ends the registration. The Linux fields of the record (data and
// configuration folders, icon) are not used: Windows takes the icon from the executable.
#include "deep_link/scheme_registration.h"

#include <windows.h>

#include <string>

#include "platform/system/win32/system_message.h"
#include "platform/system/win32/wide_text.h"

namespace corvan::deep_link {
namespace {

class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

Result<void> registry_failure(std::string_view what, LSTATUS status) {
  return fail(std::string(what) + ": " + system::win32::system_message(static_cast<DWORD>(status)));
}

// Creates the key below the parent, or opens it when it exists, for reading and writing.
Result<void> open_key(HKEY parent, const std::wstring& path, RegistryKey& key) {
  const LSTATUS status =
      RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, key.out(), nullptr);
  if (status != ERROR_SUCCESS) return registry_failure("cannot open " + system::utf8_of(path), status);
  return {};
}

// value_name nullptr is the key's default value.
Result<void> set_text(HKEY key, const wchar_t* value_name, const std::wstring& text) {
  const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
  const LSTATUS status =
      RegSetValueExW(key, value_name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes);
  if (status != ERROR_SUCCESS) return registry_failure("cannot set a registry value", status);
  return {};
}

Result<void> register_scheme(const std::wstring& scheme, const std::wstring& identifier,
                             const std::wstring& executable) {
  RegistryKey scheme_key;
  if (auto opened = open_key(HKEY_CURRENT_USER, L"Software\\Classes\\" + scheme, scheme_key); !opened)
    return opened;
  if (auto set = set_text(scheme_key.get(), nullptr, L"URL:" + identifier + L" protocol"); !set) return set;
  if (auto set = set_text(scheme_key.get(), L"URL Protocol", L""); !set) return set;

  RegistryKey icon_key;
  if (auto opened = open_key(scheme_key.get(), L"DefaultIcon", icon_key); !opened) return opened;
  if (auto set = set_text(icon_key.get(), nullptr, executable + L",0"); !set) return set;

  RegistryKey command_key;
  if (auto opened = open_key(scheme_key.get(), L"shell\\open\\command", command_key); !opened) return opened;
  return set_text(command_key.get(), nullptr, L"\"" + executable + L"\" \"%1\"");
}

}  // namespace

Result<void> register_schemes(const SchemeRegistration& registration, std::span<const std::string> schemes) {
  const std::wstring identifier = system::wide_of(registration.identifier);
  std::wstring executable = registration.executable.wstring();
  // The extended-length prefix is for the file system's own use; the shell reads plain paths.
  if (executable.starts_with(L"\\\\?\\UNC\\")) {
    executable.replace(0, 8, L"\\\\");
  } else if (executable.starts_with(L"\\\\?\\")) {
    executable.erase(0, 4);
  }
  for (const std::string& scheme : schemes) {
    if (auto registered = register_scheme(system::wide_of(scheme), identifier, executable);
        !registered)
      return registered;
  }
  return {};
}

}  // namespace corvan::deep_link
