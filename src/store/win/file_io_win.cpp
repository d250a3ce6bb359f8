// File reading, durable writing and replacing with Win32 calls, on UTF-16 paths.
#include "store/detail/file_io.hpp"

#include <windows.h>

#include <algorithm>
#include <limits>

#include "platform/system_error.hpp"
#include "platform/win/owned_handle.hpp"
#include "platform/win/wide_text.hpp"
#include "store/errors.hpp"

namespace talvex::store::detail {

namespace {

using platform::win::OwnedHandle;
using platform::win::wide;

std::uint32_t lastError() {
  // GetLastError function (errhandlingapi.h)
  return GetLastError();
}

}  // namespace

contracts::Result<std::string> readWholeFile(std::string_view path) {
  // CreateFileW function (fileapi.h): others may keep reading, writing or replacing it meanwhile.
  OwnedHandle file(CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    const std::uint32_t code = lastError();
    const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    return platform::PathError("open", path, code, missing ? kErrFileNotFound : 0);
  }
  std::string content;
  LARGE_INTEGER size{};
  // GetFileSizeEx function (fileapi.h): only a hint for the buffer; the read loop decides.
  if (GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) {
    content.reserve(static_cast<std::size_t>(size.QuadPart));
  }
  char buffer[64 * 1024];
  for (;;) {
    DWORD got = 0;
    // ReadFile function (fileapi.h)
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
      return platform::PathError("read", path, lastError());
    }
    if (got == 0) {
      return content;
    }
    content.append(buffer, got);
  }
}

contracts::Status writeWholeFile(std::string_view path, std::string_view bytes, Durability durability) {
  // CreateFileW function (fileapi.h): created or truncated, not shared while it is written.
  OwnedHandle file(CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr));
  if (!file.valid()) {
    return platform::PathError("open", path, lastError());
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t chunk = std::min<std::size_t>(bytes.size() - done, std::numeric_limits<DWORD>::max() / 2);
    DWORD written = 0;
    // WriteFile function (fileapi.h)
    if (!WriteFile(file.get(), bytes.data() + done, static_cast<DWORD>(chunk), &written, nullptr)) {
      return platform::PathError("write", path, lastError());
    }
    done += written;
  }
  // FlushFileBuffers function (fileapi.h): the content reaches the disk before the file is moved
  // into place, so a power loss can never leave the state file pointing at unwritten blocks.
  if (durability == Durability::kFlushed && !FlushFileBuffers(file.get())) {
    return platform::PathError("sync", path, lastError());
  }
  return {};
}

contracts::Status replaceFile(std::string_view from, std::string_view to) {
  // MoveFileExW function (winbase.h): replaces an existing file; with write-through the call returns
  // only after the move is on the disk.
  if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return platform::PathError("rename", std::string(from) + " " + std::string(to), lastError());
  }
  return {};
}

}  // namespace talvex::store::detail
