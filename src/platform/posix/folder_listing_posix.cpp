// Folder listings and the file-exists test with opendir/readdir and stat.
#include "platform/folder_listing.hpp"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "platform/files.hpp"
#include "platform/system_error.hpp"

namespace talvex::platform {
namespace {

// Owns an open folder stream.
class FolderStream {
 public:
  explicit FolderStream(DIR* stream) : stream_(stream) {}
  FolderStream(const FolderStream&) = delete;
  FolderStream& operator=(const FolderStream&) = delete;
  ~FolderStream() {
    if (stream_ != nullptr) ::closedir(stream_);
  }
  DIR* get() const { return stream_; }

 private:
  DIR* stream_;
};

// The system would read a path only up to a NUL in it, which names another file.
bool holdsNul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// Links and file systems that do not fill d_type are resolved with stat, so a link to a folder
// counts as one.
bool isFolder(const std::string& folder, const dirent& entry) {
  if (entry.d_type == DT_DIR) return true;
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
  struct stat info{};
  return ::stat(JoinPath(folder, entry.d_name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

contracts::Result<std::vector<FolderEntry>> ListFolder(std::string_view pathText) {
  const std::string path(pathText);
  if (holdsNul(pathText)) return PathError("opendir", path, static_cast<std::uint32_t>(EINVAL));
  FolderStream stream(::opendir(path.c_str()));
  if (stream.get() == nullptr) return PathError("opendir", path, static_cast<std::uint32_t>(errno));
  std::vector<FolderEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream.get());
    if (entry == nullptr) {
      if (errno != 0) return PathError("readdir", path, static_cast<std::uint32_t>(errno));
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), isFolder(path, *entry)});
  }
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

bool FileExists(std::string_view path) {
  if (holdsNul(path)) return false;
  struct stat info{};
  return ::stat(std::string(path).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

}  // namespace talvex::platform
