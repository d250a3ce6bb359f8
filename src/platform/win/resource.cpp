// Resources of the running executable, with the Win32 resource calls.
#include "platform/win/resource.hpp"

#include <windows.h>

#include <string>

#include "platform/errors.hpp"
#include "platform/system_error.hpp"
#include "platform/win/wide_text.hpp"

namespace talvex::platform::win {

namespace {

std::string callText(std::string_view call, DWORD code) { return std::string(call) + ": " + SystemErrorText(code); }

}  // namespace

contracts::Result<std::vector<std::uint8_t>> ReadResource(std::string_view name) {
  const std::wstring resourceName = wide(name);
  // FindResourceW function (winbase.h)
  HRSRC resource = FindResourceW(nullptr, resourceName.c_str(), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (resource == nullptr) {
    return contracts::Error(callText("FindResourceW", GetLastError()), kResourceNotFound);
  }
  // SizeofResource function (libloaderapi.h)
  const DWORD size = SizeofResource(nullptr, resource);
  // LoadResource function (libloaderapi.h)
  HGLOBAL loaded = LoadResource(nullptr, resource);
  // LockResource function (libloaderapi.h): resources of the executable stay mapped; no unlock.
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr) {
    return contracts::Error(callText("LoadResource", GetLastError()));
  }
  const auto* first = static_cast<const std::uint8_t*>(data);
  return std::vector<std::uint8_t>(first, first + size);
}

}  // namespace talvex::platform::win
