// A file held against writers, with Win32 file calls.
#include "platform/win/locked_file.hpp"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/errors.hpp"
#include "platform/system_error.hpp"
#include "platform/win/owned_handle.hpp"
#include "platform/win/wide_text.hpp"

namespace talvex::platform::win {

namespace {

contracts::Error fileError(std::string_view operation, std::string_view path, DWORD code) {
  const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
  return PathError(operation, path, code, missing ? kFileNotFound : 0);
}

}  // namespace

LockedFile::LockedFile(LockedFile&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

LockedFile& LockedFile::operator=(LockedFile&& other) noexcept {
  if (this != &other) {
    OwnedHandle old(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

LockedFile::~LockedFile() { OwnedHandle old(handle_); }

contracts::Result<std::vector<std::uint8_t>> LockedFile::ReadAll() const {
  constexpr std::string_view kName = "locked file";
  LARGE_INTEGER size{};
  // GetFileSizeEx function (fileapi.h)
  if (!GetFileSizeEx(handle_, &size)) {
    return fileError("read", kName, GetLastError());
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.QuadPart));
  LARGE_INTEGER start{};
  // SetFilePointerEx function (fileapi.h): the held handle may have been read before.
  SetFilePointerEx(handle_, start, nullptr, FILE_BEGIN);
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    // ReadFile function (fileapi.h)
    if (!::ReadFile(handle_, bytes.data() + done, want, &got, nullptr)) {
      return fileError("read", kName, GetLastError());
    }
    if (got == 0) {
      bytes.resize(done);
      break;
    }
    done += got;
  }
  return bytes;
}

contracts::Result<LockedFile> OpenLocked(std::string_view path) {
  // CreateFileW function (fileapi.h): read sharing only, so the loader can open the file beside us
  // but no writer, renamer or deleter can.
  HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return fileError("open", path, GetLastError());
  }
  return LockedFile(file);
}

}  // namespace talvex::platform::win
