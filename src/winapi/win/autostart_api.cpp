// The start-with-Windows value under the current user's Run key.
#include "winapi/autostart.hpp"

#include <windows.h>

#include <string>

#include "platform/system_error.hpp"
#include "platform/win/wide_text.hpp"
#include "winapi/win/registry_key.hpp"

namespace talvex::winapi {

namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

contracts::Error systemError(LSTATUS status) {
  return contracts::Error(platform::SystemErrorText(static_cast<std::uint32_t>(status)));
}

}  // namespace

contracts::Status SetAutoStart(std::string_view name, std::string_view executable, bool enable) {
  win::RegistryKey key;
  // RegOpenKeyExW function (winreg.h): the Run key exists on every Windows; it is not created here.
  LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, key.put());
  if (status != ERROR_SUCCESS) return systemError(status);

  const std::wstring valueName = platform::win::wide(name);
  if (!enable) {
    // RegDeleteValueW function (winreg.h)
    status = RegDeleteValueW(key.get(), valueName.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return systemError(status);
    return {};
  }
  const std::wstring quoted = L"\"" + platform::win::wide(executable) + L"\"";
  const auto bytes = static_cast<DWORD>((quoted.size() + 1) * sizeof(wchar_t));
  // RegSetValueExW function (winreg.h): REG_SZ, its size counting the terminator.
  status = RegSetValueExW(key.get(), valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(quoted.c_str()), bytes);
  if (status != ERROR_SUCCESS) return systemError(status);
  return {};
}

}  // namespace talvex::winapi
