// The portable file operations: paths, folders, removal and the atomic replacement built on the
// platform's writes and moves.
#include "platform/files.hpp"

#include <filesystem>
#include <system_error>

#include "contracts/format.hpp"
#include "contracts/utf8_path.hpp"

namespace talvex::platform {

using contracts::PathToUtf8;
using contracts::Utf8ToPath;

namespace {

// No code is attached, so callers can tell these failures only by their text.
contracts::Error fsError(std::string_view operation, std::string_view path, const std::error_code& ec) {
  return contracts::Error(contracts::Format("%s %s: %s", operation, path, ec.message()));
}

void refreshBackup(const std::string& path, std::string_view backup, Access access) {
  auto present = ReadFile(path);
  // A missing, unreadable or empty file leaves the old backup alone, so an empty file never
  // overwrites a good copy.
  if (!present.ok() || present->empty()) {
    return;
  }
  // Not flushed: after a power loss the file itself is the copy that must be intact.
  (void)WriteFile(backup, *present, {.durability = Durability::kCached, .access = access});
}

}  // namespace

std::string JoinPath(std::string_view directory, std::string_view name) {
  // lexically_normal resolves "." and ".." without touching the disk, so JoinPath("a/b", "../c")
  // gives "a/c" even when nothing exists.
  return PathToUtf8((Utf8ToPath(directory) / Utf8ToPath(name)).lexically_normal());
}

std::string ParentOf(std::string_view path) { return PathToUtf8(Utf8ToPath(path).parent_path()); }

std::optional<std::string> AbsolutePath(std::string_view path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(Utf8ToPath(path), ec);
  if (ec) {
    return std::nullopt;
  }
  absolute = absolute.lexically_normal();
  // A trailing separator leaves an empty file name. A bare root such as "/" has no relative part
  // and is kept as it is.
  if (!absolute.has_filename() && absolute.has_relative_path()) {
    absolute = absolute.parent_path();  // "C:\\data\\" and "/data/" name the folder itself
  }
  return PathToUtf8(absolute);
}

contracts::Status CreateDirectories(std::string_view path) {
  if (const std::error_code ec = contracts::CreateDirectories(path)) {
    return fsError("mkdir", path, ec);
  }
  return {};
}

contracts::Status RemoveFile(std::string_view path) {
  std::error_code ec;
  // remove returns false with no error for a missing file, so only a set error code counts as a
  // failure.
  if (!std::filesystem::remove(Utf8ToPath(path), ec) && ec) {
    return fsError("remove", path, ec);
  }
  return {};
}

contracts::Status WriteFileAtomic(std::string_view pathText, std::string_view bytes, Access access,
                                  std::string_view backup) {
  const std::string path(pathText);
  const std::string temporary = path + ".tmp";
  // ParentOf gives "" for a bare name, which CreateDirectories accepts.
  if (auto st = CreateDirectories(ParentOf(path)); !st.ok()) {
    return st;
  }
  if (auto st = WriteFile(temporary, bytes, {.durability = Durability::kFlushed, .access = access}); !st.ok()) {
    return st;
  }
  // The backup is taken after the new content is flushed and before the move, so it holds the
  // content being replaced.
  if (!backup.empty()) {
    refreshBackup(path, backup, access);
  }
  if (auto st = MoveFileOnto(temporary, path); !st.ok()) {
    (void)RemoveFile(temporary);
    return st;
  }
  return {};
}

}  // namespace talvex::platform
