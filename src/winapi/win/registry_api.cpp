// Registry reads below HKEY_LOCAL_MACHINE in the 64-bit, 32-bit and default views.
#include "winapi/registry.hpp"

#include <windows.h>

#include <vector>

#include "platform/win/wide_text.hpp"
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

}  // namespace talvex::winapi
