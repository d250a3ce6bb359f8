// The tool runner and the install folders of vmrun and VBoxManage.
#include "vm/tools.hpp"

#include <array>
#include <span>
#include <exception>

#include "contracts/error.hpp"
#include "contracts/text.hpp"
#include "platform/system_tools.hpp"
#include "vm/errors.hpp"

namespace talvex::vm {
namespace {

// Windows paths whatever the build: these are the products' own folders, and on another system
// the file-exists seam decides what they mean.
std::string joinWindowsPath(std::string_view folder, std::string_view name) {
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.remove_suffix(1);
  // Trailing separators are stripped before one backslash is added. For example, "C:\VBox\" and
  // "VBoxManage.exe" give "C:\VBox\VBoxManage.exe".
  std::string path(folder);
  path += '\\';
  path += name;
  return path;
}

// Tries the folders in the order given and returns the first joined path the fileExists seam
// accepts, or "" when none exists.
std::string firstExisting(const System& system, std::span<const std::string_view> folders, std::string_view name) {
  for (std::string_view folder : folders) {
    std::string path = joinWindowsPath(folder, name);
    if (system.fileExists(path)) return path;
  }
  return {};
}

// An empty registry value gives "" at once. A folder that the registry names but that lacks the
// file also gives "", so the caller falls through to the fixed folders.
std::string fromRegistry(const System& system, std::string_view key, std::string_view value, std::string_view name) {
  const std::string folder = system.registryString(key, value);
  if (folder.empty()) return {};
  std::string path = joinWindowsPath(folder, name);
  return system.fileExists(path) ? path : std::string();
}

// Order matters: Workstation's InstallPath is tried before Player's.
constexpr std::array<std::string_view, 2> kVMwareKeys = {
    "SOFTWARE\\VMware, Inc.\\VMware Workstation",
    "SOFTWARE\\VMware, Inc.\\VMware Player",
};
constexpr std::array<std::string_view, 4> kVMwareFolders = {
    "C:\\Program Files (x86)\\VMware\\VMware Workstation",
    "C:\\Program Files\\VMware\\VMware Workstation",
    "C:\\Program Files (x86)\\VMware\\VMware Player",
    "C:\\Program Files\\VMware\\VMware Player",
};
constexpr std::array<std::string_view, 2> kVirtualBoxFolders = {
    "C:\\Program Files\\Oracle\\VirtualBox",
    "C:\\Program Files (x86)\\Oracle\\VirtualBox",
};

}  // namespace

// Prefers the tool's own trimmed output. If it printed nothing, the run's error message is used.
// The result is "" when the run succeeded without output.
std::string toolFailureText(const platform::ChildProcessResult& run) {
  std::string_view output = contracts::TrimSpace(run.output);
  if (!output.empty()) return std::string(output);
  return run.status.ok() ? std::string() : run.status.error().message();
}

std::string systemTool(const System& system, std::string_view fileName) {
  // With no tool folder configured, the bare file name is left to the child-process runner to
  // resolve.
  if (system.systemToolFolder.empty()) return std::string(fileName);
  return platform::SystemToolPath(system.systemToolFolder, fileName);
}

platform::ChildProcessResult runTool(const System& system, const std::string& program,
                                     const std::vector<std::string>& arguments) {
  // Without a runner there is no process at all: the result has empty output and an error of
  // kNoRunnerPrefix followed by the program.
  if (!system.runner) {
    platform::ChildProcessResult none;
    none.status = contracts::Error(std::string(kNoRunnerPrefix) + program);
    return none;
  }
  // A scan never fails as a whole: a runner that throws counts as a failed run.
  try {
    return system.runner->Run(program, arguments, kToolTimeLimit);
  } catch (const std::exception& failure) {
    platform::ChildProcessResult failed;
    // The error text is the program, kRunnerThrewSeparator, then the exception's message.
    failed.status = contracts::Error(program + std::string(kRunnerThrewSeparator) + failure.what());
    return failed;
  }
}

std::string vmwareTool(const System& system, std::string_view fileName) {
  for (std::string_view key : kVMwareKeys) {
    std::string path = fromRegistry(system, key, "InstallPath", fileName);
    if (!path.empty()) return path;
  }
  // The fixed folders are searched only after both registry keys fail.
  return firstExisting(system, kVMwareFolders, fileName);
}

std::string vboxManage(const System& system) {
  constexpr std::string_view kName = "VBoxManage.exe";
  // VirtualBox is read from its InstallDir value under its own key, before the two fixed folders
  // are tried.
  std::string path = fromRegistry(system, "SOFTWARE\\Oracle\\VirtualBox", "InstallDir", kName);
  if (!path.empty()) return path;
  return firstExisting(system, kVirtualBoxFolders, kName);
}

}  // namespace talvex::vm
