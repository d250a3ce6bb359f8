// LogSystem: what the application log and the crash log look at and do on the machine, behind one
// interface, so that their path choices, pruning and the opening in Explorer can be exercised against
// invented facts. RunningSystem() is the real one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "contracts/result.hpp"

namespace talvex::applog {

// How Explorer is asked to show a path.
enum class ExplorerView {
  kSelectFile,  // the file's folder with the file selected
  kOpenFolder,  // the folder itself
};

// Paths are UTF-8 text. Every call may come from any thread; the logs serialise their own file
// access with their locks, not through this interface.
class LogSystem {
 public:
  virtual ~LogSystem() = default;

  // Facts; "" when unset or unknown.
  virtual std::string Environment(std::string_view name) const = 0;
  // The system's per-user temporary folder.
  virtual std::string TempDirectory() const = 0;
  // The file's last modification in Unix nanoseconds; nothing when it is missing or unreadable.
  virtual std::optional<std::int64_t> ModifiedAt(std::string_view path) const = 0;

  // Effects; true on success.
  // Creates the folder and its parents; an existing folder and the empty path succeed.
  virtual bool CreateDirectories(std::string_view path) = 0;
  // Opens the file for appending (creating it when missing), writes `bytes` in one write and closes
  // it again: nothing stays open, so a line is on its way to the disk even if the process dies next.
  virtual bool AppendFile(std::string_view path, std::string_view bytes) = 0;
  // The whole content; nothing when the file is missing or unreadable.
  virtual std::optional<std::string> ReadFile(std::string_view path) = 0;
  // Replaces the whole content with `bytes`.
  virtual bool RewriteFile(std::string_view path, std::string_view bytes) = 0;
  virtual bool RemoveFile(std::string_view path) = 0;
  // The last resort of the crash log.
  virtual void WriteStandardError(std::string_view text) = 0;
  // Starts Explorer on `path` with a hidden start window and does not wait for it. The error is the
  // system's reason why it could not be started.
  virtual contracts::Status StartExplorer(ExplorerView view, std::string_view path) = 0;
};

// The machine the program runs on. Lives for the whole process.
LogSystem& RunningSystem();

// `name` inside `directory` with the platform's separator ("" directory: `name` alone).
std::string JoinPath(std::string_view directory, std::string_view name);
// The folder part of `path`; "" when it has none.
std::string ParentPath(std::string_view path);

// "TALVEX-<file>" inside the temporary folder `temp`.
std::string TempLogPath(std::string_view temp, std::string_view file);
// `file` in the folder "TALVEX" under the folder that ProgramData names; when that variable is empty,
// TempLogPath in the system's temporary folder. The environment is read at every call.
std::string ProgramLogPath(const LogSystem& system, std::string_view file);

}  // namespace talvex::applog
