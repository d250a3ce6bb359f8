// MakeFolderLink: a name that leads to another folder, as a user could plant one: a symbolic link
// on POSIX, a junction (a mount-point reparse point) on Windows, which any user may make without
// privileges. Fails, with the system's reason, where the system (or Wine) cannot make one.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#endif

namespace talvex::test {

// Empty on success, else why the link could not be made.
inline std::string MakeFolderLink(const std::filesystem::path& link, const std::filesystem::path& target) {
#ifdef _WIN32
  std::error_code ec;
  const std::wstring substitute = L"\\??\\" + std::filesystem::absolute(target, ec).wstring();
  const std::wstring print = std::filesystem::absolute(target, ec).wstring();
  if (!CreateDirectoryW(link.c_str(), nullptr)) {
    return "CreateDirectoryW failed: " + std::to_string(GetLastError());
  }
  HANDLE handle = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return "opening the junction folder failed: " + std::to_string(GetLastError());
  }
  // The mount-point reparse buffer: tag, data length, reserved, then the two names' offsets and
  // lengths in bytes, then both names with their terminating NULs.
  const std::size_t substituteBytes = substitute.size() * sizeof(wchar_t);
  const std::size_t printBytes = print.size() * sizeof(wchar_t);
  const std::size_t pathBuffer = substituteBytes + sizeof(wchar_t) + printBytes + sizeof(wchar_t);
  std::vector<std::byte> buffer(8 + 8 + pathBuffer);
  auto put16 = [&](std::size_t at, std::size_t value) {
    const auto v = static_cast<std::uint16_t>(value);
    std::memcpy(buffer.data() + at, &v, sizeof v);
  };
  const std::uint32_t tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, sizeof tag);
  put16(4, 8 + pathBuffer);              // ReparseDataLength
  put16(8, 0);                           // SubstituteNameOffset
  put16(10, substituteBytes);            // SubstituteNameLength
  put16(12, substituteBytes + sizeof(wchar_t));  // PrintNameOffset
  put16(14, printBytes);                 // PrintNameLength
  std::memcpy(buffer.data() + 16, substitute.data(), substituteBytes);
  std::memcpy(buffer.data() + 16 + substituteBytes + sizeof(wchar_t), print.data(), printBytes);
  DWORD returned = 0;
  const BOOL made = DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                    nullptr, 0, &returned, nullptr);
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (!made) {
    RemoveDirectoryW(link.c_str());
    return "FSCTL_SET_REPARSE_POINT failed: " + std::to_string(error);
  }
  // Some systems accept the call without making a working junction; only a link that leads to the
  // target counts.
  if (!std::filesystem::equivalent(link, target, ec) || ec) {
    RemoveDirectoryW(link.c_str());
    return "the junction does not lead to its target";
  }
  return {};
#else
  std::error_code ec;
  std::filesystem::create_directory_symlink(target, link, ec);
  return ec ? "symlink failed: " + ec.message() : std::string();
#endif
}

}  // namespace talvex::test
