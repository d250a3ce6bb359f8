// File reading, durable writing, appending, replacing and modification times with Win32 calls, on
// UTF-16 paths.
#include "platform/files.hpp"

#include <windows.h>

#include <algorithm>
#include <limits>

#include "platform/errors.hpp"
#include "platform/system_error.hpp"
#include "platform/win/owned_handle.hpp"
#include "platform/win/wide_text.hpp"

namespace talvex::platform {

namespace {

using win::OwnedHandle;
using win::wide;

std::uint32_t lastError() {
  // GetLastError function (errhandlingapi.h)
  return GetLastError();
}

}  // namespace

contracts::Result<std::string> ReadFile(std::string_view path) {
  // CreateFileW function (fileapi.h): others may keep reading, writing or replacing it meanwhile.
  OwnedHandle file(CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    const std::uint32_t code = lastError();
    const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    return PathError("open", path, code, missing ? kFileNotFound : 0);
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
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
      return PathError("read", path, lastError());
    }
    if (got == 0) {
      return content;
    }
    content.append(buffer, got);
  }
}

contracts::Status WriteFile(std::string_view path, std::string_view bytes, WriteOptions options) {
  const DWORD share =
      options.sharing == Sharing::kShared ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : 0;
  // CreateFileW function (fileapi.h): created or truncated, shared while it is written only when asked.
  OwnedHandle file(CreateFileW(wide(path).c_str(), GENERIC_WRITE, share, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr));
  if (!file.valid()) {
    return PathError("open", path, lastError());
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t chunk = std::min<std::size_t>(bytes.size() - done, std::numeric_limits<DWORD>::max() / 2);
    DWORD written = 0;
    // WriteFile function (fileapi.h)
    if (!::WriteFile(file.get(), bytes.data() + done, static_cast<DWORD>(chunk), &written, nullptr)) {
      return PathError("write", path, lastError());
    }
    done += written;
  }
  // FlushFileBuffers function (fileapi.h): the content reaches the disk before the file is moved
  // into place, so a power loss can never leave the file pointing at unwritten blocks.
  if (options.durability == Durability::kFlushed && !FlushFileBuffers(file.get())) {
    return PathError("sync", path, lastError());
  }
  return {};
}

contracts::Status AppendFile(std::string_view path, std::string_view bytes) {
  if (bytes.size() > MAXDWORD) {
    return PathError("append", path, ERROR_INVALID_PARAMETER);
  }
  // CreateFileW function (fileapi.h): with FILE_APPEND_DATA alone every write lands at the end of
  // the file in one step, even when another process appends at the same moment.
  OwnedHandle file(CreateFileW(wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    return PathError("open", path, lastError());
  }
  DWORD written = 0;
  // WriteFile function (fileapi.h): a synchronous write to a disk file writes all or fails.
  if (!::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    return PathError("write", path, lastError());
  }
  if (written != bytes.size()) {
    return PathError("write", path, ERROR_WRITE_FAULT);
  }
  return {};
}

contracts::Status MoveFileOnto(std::string_view from, std::string_view to) {
  const std::wstring source = wide(from);
  const std::wstring target = wide(to);
  const std::string paths = std::string(from) + " " + std::string(to);
  // GetFileAttributesW function (fileapi.h)
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    // ReplaceFileW function (winbase.h): an existing file keeps its access list, attributes and
    // streams, which a move would replace with the new file's (another product's file edited by us
    // stays readable by that product's service). Without a backup name the old file never leaves
    // its name: the swap is one rename, and a failed one leaves both files as they were.
    if (ReplaceFileW(target.c_str(), source.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
      // ReplaceFileW cannot write through; flushing the file puts its new content on the disk.
      OwnedHandle replaced(CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (replaced.valid()) (void)FlushFileBuffers(replaced.get());
      return {};
    }
    return PathError("rename", paths, lastError());
  }
  // MoveFileExW function (winbase.h): with write-through the call returns only after the move is
  // on the disk.
  if (!MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return PathError("rename", paths, lastError());
  }
  return {};
}

std::optional<std::int64_t> ModifiedAt(std::string_view path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // GetFileAttributesExW function (fileapi.h)
  if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) {
    return std::nullopt;
  }
  // FILETIME counts 100 ns steps since 1601-01-01 UTC.
  constexpr std::int64_t kUnixEpochIn100ns = 116'444'736'000'000'000;
  const std::int64_t ticks = (static_cast<std::int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                             data.ftLastWriteTime.dwLowDateTime;
  return (ticks - kUnixEpochIn100ns) * 100;
}

}  // namespace talvex::platform
