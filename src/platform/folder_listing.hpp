// The entries of one folder and a file-exists test, on UTF-8 paths. One implementation per platform:
// win/folder_listing_win.cpp (FindFirstFileW), posix/folder_listing_posix.cpp (readdir).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "contracts/result.hpp"

namespace talvex::platform {

struct FolderEntry {
  std::string name;       // the entry's own name, UTF-8, without the folder
  bool isFolder = false;  // a folder (or a link to one); everything else counts as a file
};

// The entries of the folder `path` without "." and "..", in name order (byte order of the UTF-8
// names). Fails with "<call> <path>: <reason>" when the folder cannot be listed.
contracts::Result<std::vector<FolderEntry>> ListFolder(std::string_view path);

// Whether `path` names something that exists and is not a folder.
bool FileExists(std::string_view path);

}  // namespace talvex::platform
