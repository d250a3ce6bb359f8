// The system-folder rule for the system's own tools.
#include "platform/system_tools.hpp"

#include <algorithm>
#include <cctype>

namespace talvex::platform {
namespace {

// Adds a backslash only when the folder is non-empty and lacks a trailing separator: "C:\Windows"
// and "System32" give "C:\Windows\System32", and an empty folder gives the bare name.
std::string joinedWindowsPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path.push_back('\\');
  path.append(name);
  return path;
}

// Passing both ends makes strings of different lengths unequal, so "powershell" does not match
// "powershell.exe".
bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::string SystemToolFolderFor(std::string_view windowsFolder, bool processIsWow64) {
  return joinedWindowsPath(windowsFolder, processIsWow64 ? "Sysnative" : "System32");
}

std::string SystemToolPath(std::string_view toolFolder, std::string_view tool) {
  // "PowerShell.EXE" in "C:\Windows\System32" becomes
  // "C:\Windows\System32\WindowsPowerShell\v1.0\PowerShell.EXE", keeping the caller's spelling.
  if (equalIgnoringAsciiCase(tool, "powershell.exe")) {
    return joinedWindowsPath(joinedWindowsPath(toolFolder, "WindowsPowerShell\\v1.0"), tool);
  }
  return joinedWindowsPath(toolFolder, tool);
}

}  // namespace talvex::platform
