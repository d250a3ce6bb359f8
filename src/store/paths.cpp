// The choice of the data folder.
#include "store/paths.hpp"

#include "contracts/text.hpp"
#include "platform/files.hpp"
#include "store/detail/os_data_directory_system.hpp"

namespace talvex::store {

namespace {

constexpr std::string_view kDataDirVariable = "TALVEX_DATA_DIR";
constexpr std::string_view kLocalAppDataVariable = "LOCALAPPDATA";
constexpr std::string_view kLocalFolderName = "TALVEX_win7";
constexpr std::string_view kPortableFolderName = "Data";
constexpr std::string_view kWritableTestName = ".writable-test";
constexpr std::string_view kStateFileName = "state.json";

// The answer is true only when the folder can be created and a file written in it. Whether the
// probe file is removed afterwards does not change the answer.
bool isWritableFolder(DataDirectorySystem& system, const std::string& folder) {
  if (!system.CreateDirectories(folder)) {
    return false;
  }
  const std::string probe = platform::JoinPath(folder, kWritableTestName);
  if (!system.WriteFile(probe, "1")) {
    return false;
  }
  system.RemoveFile(probe);
  return true;
}

std::string localAppData(const DataDirectorySystem& system) {
  const std::string variable = system.Environment(kLocalAppDataVariable);
  // A value of only white space counts as unset, so the known folder is asked instead. On POSIX
  // that folder is empty, and the portable folder follows.
  if (!contracts::IsBlank(variable)) {
    return std::string(contracts::TrimSpace(variable));
  }
  // Only when the variable is missing, as in a stripped environment: the folder still exists.
  return std::string(contracts::TrimSpace(system.LocalAppDataFolder()));
}

std::string portableBase(const DataDirectorySystem& system) {
  const std::string executable = system.ExecutablePath();
  // This is the folder holding the executable, for example "/opt/app/bin" for "/opt/app/bin/app".
  if (!executable.empty()) {
    return platform::ParentOf(executable);
  }
  const std::string working = system.WorkingDirectory();
  return working.empty() ? std::string(".") : working;
}

}  // namespace

std::string ChooseDataDirectory(DataDirectorySystem& system) {
  const std::string custom = system.Environment(kDataDirVariable);
  if (const std::string_view trimmed = contracts::TrimSpace(custom); !trimmed.empty()) {
    // The trimmed value is used as given when no absolute form can be made. Unlike the local
    // folder, this one is returned without a write test, even when creating it fails.
    std::string folder = system.AbsolutePath(trimmed).value_or(std::string(trimmed));
    system.CreateDirectories(folder);
    return folder;
  }
  // An empty result, as when both sources are unset, goes straight to the portable folder.
  if (const std::string local = localAppData(system); !local.empty()) {
    std::string folder = platform::JoinPath(local, kLocalFolderName);
    if (isWritableFolder(system, folder)) {
      return folder;
    }
  }
  std::string folder = platform::JoinPath(portableBase(system), kPortableFolderName);
  system.CreateDirectories(folder);
  return folder;
}

std::string DataDirectory() {
  detail::OsDataDirectorySystem system;
  return ChooseDataDirectory(system);
}

// Each call chooses the folder again, so each call may create folders and write the probe file.
std::string StatePath() { return platform::JoinPath(DataDirectory(), kStateFileName); }

}  // namespace talvex::store
