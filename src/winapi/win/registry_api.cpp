// Registry reads below HKEY_LOCAL_MACHINE in the 64-bit, 32-bit and default views, and the one
// DWORD write.
#include "winapi/registry.hpp"

#include <windows.h>

#include <vector>

#include "platform/system_error.hpp"
#include "platform/win/wide_text.hpp"
#include "winapi/errors.hpp"
#include "winapi/win/registry_key.hpp"

namespace talvex::winapi {
namespace {

// KEY_WOW64_64KEY / KEY_WOW64_32KEY pick the view whatever the program's own bitness; 0 leaves the
// system's default for this program (the 32-bit view in the shipping 32-bit build).
constexpr REGSAM kRegistryViews[] = {KEY_WOW64_64KEY, KEY_WOW64_32KEY, 0};

win::RegistryKey openMachineKey(const std::wstring& path, REGSAM view) {
  win::RegistryKey key;
  // RegOpenKeyExW function (winreg.h)
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE | view, key.put()) != ERROR_SUCCESS) {
    key.reset();
  }
  return key;
}

std::string stringValue(HKEY key, const std::wstring& name) {
  DWORD type = 0;
  DWORD size = 0;
  // RegQueryValueExW function (winreg.h): the first call gives the size in bytes, which may or may
  // not count a terminating NUL; the second reads.
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
  if ((type != REG_SZ && type != REG_EXPAND_SZ) || size == 0) return {};
  std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
      ERROR_SUCCESS) {
    return {};
  }
  std::wstring_view text(buffer.data(), size / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
  return platform::win::utf8(text);
}

contracts::Error registryError(LSTATUS status, int code) {
  const auto number = static_cast<std::uint32_t>(status);
  return contracts::Error(platform::SystemErrorText(number), code, static_cast<int>(number));
}

}  // namespace

std::string RegistryString(std::string_view keyPath, std::string_view valueName) {
  const std::wstring path = platform::win::wide(keyPath);
  const std::wstring name = platform::win::wide(valueName);
  for (const REGSAM view : kRegistryViews) {
    const win::RegistryKey key = openMachineKey(path, view);
    if (key.get() == nullptr) continue;
    std::string value = stringValue(key.get(), name);
    if (!value.empty()) return value;
  }
  return {};
}

bool RegistryKeyExists(std::string_view keyPath) {
  return openMachineKey(platform::win::wide(keyPath), KEY_WOW64_64KEY).get() != nullptr;
}

contracts::Status SetRegistryDword(std::string_view keyPath, std::string_view valueName, std::uint32_t value) {
  const std::wstring path = platform::win::wide(keyPath);
  const std::wstring name = platform::win::wide(valueName);
  win::RegistryKey key;
  // RegOpenKeyExW function (winreg.h): returns the error itself rather than setting the last error.
  // The keys below SYSTEM are shared by both views; the 64-bit one is named so the choice is ours.
  const LSTATUS opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, key.put());
  if (opened != ERROR_SUCCESS) return registryError(opened, kRegistryOpenFailedCode);
  const DWORD data = value;
  // RegSetValueExW function (winreg.h)
  const LSTATUS set = RegSetValueExW(key.get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                                     sizeof data);
  if (set != ERROR_SUCCESS) return registryError(set, kRegistryWriteFailedCode);
  return {};
}

}  // namespace talvex::winapi
