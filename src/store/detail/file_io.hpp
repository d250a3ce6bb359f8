// The file operations the store needs, with UTF-8 paths. Reading, writing and replacing are
// platform seams (win/file_io_win.cpp, posix/file_io_posix.cpp); the rest is portable.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "contracts/result.hpp"

namespace talvex::store::detail {

// `name` in `directory`, with "." and ".." steps resolved and the platform's separators.
std::string joinPath(std::string_view directory, std::string_view name);
// The folder part of `path` ("" when it has none).
std::string parentOf(std::string_view path);

// Creates the folder and its parents; an existing folder is fine.
contracts::Status createDirectories(std::string_view path);
contracts::Status removeFile(std::string_view path);
// The absolute form of `path` against the working folder, or nothing when it cannot be made.
std::optional<std::string> absolutePath(std::string_view path);

// The whole content of a file. A file that does not exist fails with code kErrFileNotFound.
contracts::Result<std::string> readWholeFile(std::string_view path);

enum class Durability {
  kCached,   // left to the system's cache
  kFlushed,  // on the disk when the call returns
};

// Creates or truncates `path` and writes all of `bytes`.
contracts::Status writeWholeFile(std::string_view path, std::string_view bytes, Durability durability);

// Moves `from` onto `to`, replacing `to` in one step, and returns only once the move itself is on the
// disk, so that after a power loss `to` holds either its old or its new content.
contracts::Status replaceFile(std::string_view from, std::string_view to);

}  // namespace talvex::store::detail
