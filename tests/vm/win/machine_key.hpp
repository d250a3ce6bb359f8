// MachineKey: a key below HKEY_LOCAL_MACHINE (64-bit view) that a Wine test makes for the scans to
// find, such as a product's install key or a Hyper-V service key, and removes at its end together
// with every parent key it had to make. A key that is there before the test is not the test's:
// Make() refuses it, and the test skips.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvex::vm::test {

inline std::wstring WideOf(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

class MachineKey {
 public:
  explicit MachineKey(std::string path) : path_(std::move(path)) {}
  MachineKey(const MachineKey&) = delete;
  MachineKey& operator=(const MachineKey&) = delete;
  ~MachineKey() {
    for (auto made = made_.rbegin(); made != made_.rend(); ++made) {
      RegDeleteKeyExW(HKEY_LOCAL_MACHINE, made->c_str(), KEY_WOW64_64KEY, 0);
    }
  }

  static bool Exists(std::string_view path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, WideOf(path).c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
      return false;
    }
    RegCloseKey(key);
    return true;
  }

  // Makes the key, level by level so that each parent it makes is removed again. False, with the
  // reason in why(), when the key was already there or the registry refuses.
  bool Make() {
    if (Exists(path_)) {
      why_ = "HKLM\\" + path_ + " is there already and not this test's to change";
      return false;
    }
    const std::wstring whole = wide();
    std::wstring prefix;
    for (std::wstring_view rest = whole; !rest.empty();) {
      const std::size_t slash = rest.find(L'\\');
      if (!prefix.empty()) prefix += L'\\';
      prefix += rest.substr(0, slash);
      rest = slash == std::wstring_view::npos ? std::wstring_view() : rest.substr(slash + 1);
      HKEY key = nullptr;
      DWORD disposition = 0;
      const LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, prefix.c_str(), 0, nullptr, 0,
                                             KEY_QUERY_VALUE | KEY_WOW64_64KEY, nullptr, &key, &disposition);
      if (status != ERROR_SUCCESS) {
        why_ = "the registry refuses to make HKLM\\" + path_ + " (Win32 " + std::to_string(status) + ")";
        return false;
      }
      RegCloseKey(key);
      if (disposition == REG_CREATED_NEW_KEY) made_.push_back(prefix);
    }
    return true;
  }

  // Sets the string `name` of the key, which Make() made.
  bool SetString(std::string_view name, std::string_view value) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide().c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
      return false;
    }
    const std::wstring text = WideOf(value);
    const LSTATUS status = RegSetValueExW(key, WideOf(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
  }

  const std::string& why() const { return why_; }

 private:
  std::wstring wide() const { return WideOf(path_); }

  std::string path_;
  std::string why_;
  std::vector<std::wstring> made_;  // outermost first
};

inline constexpr char kWorkstationKey[] = "SOFTWARE\\VMware, Inc.\\VMware Workstation";
inline constexpr char kPlayerKey[] = "SOFTWARE\\VMware, Inc.\\VMware Player";
inline constexpr char kVirtualBoxKey[] = "SOFTWARE\\Oracle\\VirtualBox";
inline constexpr char kVmmsKey[] = "SYSTEM\\CurrentControlSet\\Services\\vmms";
inline constexpr char kVmcomputeKey[] = "SYSTEM\\CurrentControlSet\\Services\\vmcompute";

// The first of `keys` that is there already ("" for none): a test that would make it skips.
inline std::string FirstExisting(std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (MachineKey::Exists(key)) return key;
  }
  return {};
}

}  // namespace talvex::vm::test
