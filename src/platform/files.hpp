// The program's file operations, on UTF-8 paths: whole-file reads and writes, appends, the
// replacement of a file in one step, folders and removal. Reading, writing, appending, replacing and
// modification times are platform seams (win/files_win.cpp, posix/files_posix.cpp); the rest is
// portable (files.cpp).
//
// Failures read "<operation> <path>: <the system's text>"; a file that does not exist fails to be
// read with code kFileNotFound.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "contracts/result.hpp"

namespace talvex::platform {

// `name` in `directory`, with "." and ".." steps resolved and the platform's separators.
std::string JoinPath(std::string_view directory, std::string_view name);
// The folder part of `path` ("" when it has none).
std::string ParentOf(std::string_view path);
// The absolute form of `path` against the working folder, or nothing when it cannot be made.
std::optional<std::string> AbsolutePath(std::string_view path);

// Creates the folder and its parents; an existing folder and "" are fine. Fails with
// "mkdir <path>: <reason>".
contracts::Status CreateDirectories(std::string_view path);
// Removes the file (or an empty folder); a missing one is fine.
contracts::Status RemoveFile(std::string_view path);

// The whole content of a file, read while others may go on reading, writing or replacing it.
contracts::Result<std::string> ReadFile(std::string_view path);

enum class Durability {
  kCached,   // left to the system's cache
  kFlushed,  // on the disk when the call returns
};

// Who may open the file while it is being written (Windows; POSIX has no such lock).
enum class Sharing {
  kExclusive,  // nobody
  kShared,     // anybody, for a file that others append to
};

// The permissions a newly created file gets (POSIX; on Windows it inherits its folder's list).
enum class Access {
  kDefault,    // 0666 less the umask
  kOwnerOnly,  // 0600, for files that hold secrets
};

struct WriteOptions {
  Durability durability = Durability::kCached;
  Sharing sharing = Sharing::kExclusive;
  Access access = Access::kDefault;
};

// Creates or truncates `path` and writes all of `bytes`.
contracts::Status WriteFile(std::string_view path, std::string_view bytes, WriteOptions options = {});

// Opens the file for appending (creating it when missing, 0644 on POSIX), writes `bytes` in one
// write that lands at the end even when another process appends at the same moment, and closes it.
contracts::Status AppendFile(std::string_view path, std::string_view bytes);

// Moves `from` onto `to`, replacing `to` in one step, and returns only once the move itself is on the
// disk (write-through), so that after a power loss `to` holds either its old or its new content.
// On Windows an existing `to` is swapped with ReplaceFileW instead, so it keeps its access list and
// attributes; when the swap fails `to` is as it was. Fails with "rename <from> <to>: <reason>".
contracts::Status MoveFileOnto(std::string_view from, std::string_view to);

// Replaces a file's content so that a crash or power loss at any moment leaves either the old or the
// new content in place, never a mix:
// 1. Creates the file's folder with its parents.
// 2. Writes `bytes` to "<path>.tmp" (exclusively, with `access`) and flushes it to the disk.
// 3. With a `backup` path, when the file exists and is not empty, copies it there, not flushed (a
//    failure here is ignored: the backup is a convenience, the save does not depend on it).
// 4. Moves "<path>.tmp" onto the file with write-through; when the move fails, "<path>.tmp" is
//    deleted and the file is as it was.
// The first failing step's error is returned.
contracts::Status WriteFileAtomic(std::string_view path, std::string_view bytes, Access access,
                                  std::string_view backup = {});

// The file's last modification in Unix nanoseconds; nothing when it is missing or unreadable.
std::optional<std::int64_t> ModifiedAt(std::string_view path);

}  // namespace talvex::platform
