// Replacing a file through a temporary file.
#include "store/detail/atomic_write.hpp"

#include <string>

#include "store/detail/file_io.hpp"

namespace talvex::store::detail {

namespace {

void refreshBackup(const std::string& path) {
  auto present = readWholeFile(path);
  if (!present.ok() || present->empty()) {
    return;
  }
  // Not flushed: after a power loss the state file itself is the copy that must be intact.
  (void)writeWholeFile(path + ".bak", *present, Durability::kCached);
}

}  // namespace

contracts::Status writeFileAtomic(std::string_view pathText, std::string_view bytes, BackupRefresh backup) {
  const std::string path(pathText);
  const std::string temporary = path + ".tmp";
  if (auto st = createDirectories(parentOf(path)); !st.ok()) {
    return st;
  }
  if (auto st = writeWholeFile(temporary, bytes, Durability::kFlushed); !st.ok()) {
    return st;
  }
  if (backup == BackupRefresh::kRefresh) {
    refreshBackup(path);
  }
  if (auto st = replaceFile(temporary, path); !st.ok()) {
    (void)removeFile(temporary);
    return st;
  }
  return {};
}

}  // namespace talvex::store::detail
