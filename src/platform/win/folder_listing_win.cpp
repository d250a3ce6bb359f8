// Folder listings and the file-exists test with FindFirstFileExW and GetFileAttributesW.
#include "platform/folder_listing.hpp"

#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/system_error.hpp"
#include "platform/win/wide_text.hpp"

namespace talvex::platform {
namespace {

using win::utf8;
using win::wide;

// Owns a search handle, which FindClose (not CloseHandle) ends.
class FindHandle {
 public:
  explicit FindHandle(HANDLE handle) : handle_(handle) {}
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  ~FindHandle() {
    // FindClose function (fileapi.h)
    if (valid()) FindClose(handle_);
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// The system would read a path only up to a NUL in it, which names another file.
bool holdsNul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

}  // namespace

contracts::Result<std::vector<FolderEntry>> ListFolder(std::string_view path) {
  if (holdsNul(path)) return PathError("FindFirstFileExW", path, ERROR_INVALID_NAME);
  std::wstring pattern = wide(path);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found{};
  // FindFirstFileExW function (fileapi.h): FindExInfoBasic leaves out the short 8.3 names.
  FindHandle search(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0));
  if (!search.valid()) return PathError("FindFirstFileExW", path, GetLastError());
  std::vector<FolderEntry> entries;
  for (;;) {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") {
      entries.push_back({utf8(name), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    }
    // FindNextFileW function (fileapi.h): ERROR_NO_MORE_FILES ends the listing.
    if (!FindNextFileW(search.get(), &found)) {
      const DWORD code = GetLastError();
      if (code != ERROR_NO_MORE_FILES) return PathError("FindNextFileW", path, code);
      break;
    }
  }
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

bool FileExists(std::string_view path) {
  if (holdsNul(path)) return false;
  // GetFileAttributesW function (fileapi.h): INVALID_FILE_ATTRIBUTES when it cannot be found.
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace talvex::platform
