// writeFileAtomic: replaces a file's content so that a crash or power loss at any moment leaves
// either the old or the new content in place, never a mix.
#pragma once

#include <string_view>

#include "contracts/result.hpp"

namespace talvex::store::detail {

enum class BackupRefresh {
  kRefresh,  // copy the present content to "<path>.bak" first
  kKeep,     // leave "<path>.bak" alone (the present content is known to be unreadable)
};

// 1. Creates the file's folder with its parents.
// 2. Writes `bytes` to "<path>.tmp" and flushes it to the disk.
// 3. With kRefresh, when the file exists and is not empty, copies it to "<path>.bak" (a failure here
//    is ignored: the backup is a convenience, the save does not depend on it).
// 4. Moves "<path>.tmp" onto the file with write-through; when the move fails, "<path>.tmp" is
//    deleted and the file is as it was.
// The first failing step's error is returned.
contracts::Status writeFileAtomic(std::string_view path, std::string_view bytes,
                                  BackupRefresh backup = BackupRefresh::kRefresh);

}  // namespace talvex::store::detail
