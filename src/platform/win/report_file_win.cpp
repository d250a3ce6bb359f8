// Report files with Win32 calls: each folder below the trusted one is opened as itself (never as
// the target of a reparse point), checked to be a plain folder and held open without delete
// sharing until the file is open, so it can be neither a link nor replaced by one meanwhile.
#include "platform/report_file.hpp"

#include <windows.h>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "platform/detail/guarded_steps.hpp"
#include "platform/files.hpp"
#include "platform/system_error.hpp"
#include "platform/win/owned_handle.hpp"
#include "platform/win/wide_text.hpp"

namespace talvex::platform {

struct ReportFile::Handle {
  win::OwnedHandle file;
  std::string path;
};

namespace {

using detail::refusedPath;
using win::OwnedHandle;
using win::wide;

std::uint32_t reportLastError() {
  // GetLastError function (errhandlingapi.h)
  return GetLastError();
}

// GetFileInformationByHandle function (fileapi.h): attributes and link count of the object the
// handle holds, which with FILE_FLAG_OPEN_REPARSE_POINT is the reparse point itself.
bool describe(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) { return GetFileInformationByHandle(handle, &info) != 0; }

bool plainFolder(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  return describe(handle, info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace

void ReportFile::HandleDeleter::operator()(Handle* handle) const noexcept { delete handle; }

contracts::Result<ReportFile> ReportFile::OpenSteps(const std::string& trusted, const std::vector<std::string>& steps,
                                                    const std::string& text) {
  std::string current = trusted;
  // Held to the end of the open: without FILE_SHARE_DELETE nobody can rename or delete a checked
  // folder, which is the only way to put a link in its place. FILE_LIST_DIRECTORY is asked for
  // because the system records share modes only for opens with data access.
  std::vector<OwnedHandle> held;
  for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
    current = JoinPath(current, steps[i]);
    // CreateDirectoryW function (fileapi.h): an existing name of any kind fails with
    // ERROR_ALREADY_EXISTS and is left as it is; the open below decides whether it will do.
    if (!CreateDirectoryW(wide(current).c_str(), nullptr) && reportLastError() != ERROR_ALREADY_EXISTS) {
      return PathError("mkdir", current, reportLastError());
    }
    // CreateFileW function (fileapi.h): FILE_FLAG_BACKUP_SEMANTICS opens a folder,
    // FILE_FLAG_OPEN_REPARSE_POINT the reparse point itself instead of its target.
    OwnedHandle folder(CreateFileW(wide(current).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!folder.valid()) {
      return PathError("open", current, reportLastError());
    }
    if (!plainFolder(folder.get())) {
      return refusedPath(text);
    }
    held.push_back(std::move(folder));
  }
  current = JoinPath(current, steps.back());
  // CreateFileW function (fileapi.h): opened, not emptied, so that a name that turns out to be a
  // link, a folder or a second name of another file is refused untouched.
  auto handle = std::make_unique<Handle>();
  handle->path = text;
  handle->file = OwnedHandle(CreateFileW(wide(current).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle->file.valid()) {
    return PathError("open", current, reportLastError());
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!describe(handle->file.get(), info)) {
    return PathError("stat", current, reportLastError());
  }
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
      info.nNumberOfLinks != 1) {
    return refusedPath(text);
  }
  // SetEndOfFile function (fileapi.h): the file pointer is at 0 after the open.
  if (!SetEndOfFile(handle->file.get())) {
    return PathError("truncate", current, reportLastError());
  }
  return ReportFile(std::move(handle));
}

contracts::Status ReportFile::Append(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t chunk = std::min<std::size_t>(bytes.size() - done, std::numeric_limits<DWORD>::max() / 2);
    DWORD written = 0;
    // WriteFile function (fileapi.h): the handle is only ever written at its end.
    if (!::WriteFile(handle_->file.get(), bytes.data() + done, static_cast<DWORD>(chunk), &written, nullptr)) {
      return PathError("write", handle_->path, reportLastError());
    }
    done += written;
  }
  // FlushFileBuffers function (fileapi.h): on the disk before the caller's next, possibly fatal, call.
  if (!FlushFileBuffers(handle_->file.get())) {
    return PathError("sync", handle_->path, reportLastError());
  }
  return {};
}

}  // namespace talvex::platform
