// Where the state file lives: the data folder and the state file's path.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvex::store {

// What the choice of the data folder looks at and does, so the rules can be exercised against
// invented facts. OsDataDirectorySystem (store/detail) is the real one.
class DataDirectorySystem {
 public:
  virtual ~DataDirectorySystem() = default;

  // Facts; "" when unknown or unset.
  virtual std::string Environment(std::string_view name) const = 0;
  // The local application-data folder as the system's known-folder list names it.
  virtual std::string LocalAppDataFolder() const = 0;
  virtual std::string ExecutablePath() const = 0;
  virtual std::string WorkingDirectory() const = 0;
  virtual std::optional<std::string> AbsolutePath(std::string_view path) const = 0;

  // Effects; true on success.
  virtual bool CreateDirectories(std::string_view path) = 0;
  virtual bool WriteFile(std::string_view path, std::string_view bytes) = 0;
  virtual bool RemoveFile(std::string_view path) = 0;
};

// The data folder, chosen afresh on every call:
// 1. TALVEX_DATA_DIR (trimmed) when it is not blank: its absolute form (the trimmed value when that
//    cannot be made), created with its parents (a failure is ignored).
// 2. Else "TALVEX_win7" in the local application-data folder (LOCALAPPDATA trimmed, else the
//    known folder) when the folder can be created and a one-byte ".writable-test" file written in
//    it (the file is removed again).
// 3. Else "Data" beside the executable (else in the working folder, else in "."), created with its
//    parents (a failure is ignored).
std::string ChooseDataDirectory(DataDirectorySystem& system);

// ChooseDataDirectory on the running system.
std::string DataDirectory();
// "state.json" in DataDirectory().
std::string StatePath();

}  // namespace talvex::store
