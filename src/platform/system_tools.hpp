// Where the system's own tools (netsh, sc, ipconfig, powershell) are run from. They are always run
// by full path: a bare name would be looked up in the program's own folder first, so a file planted
// beside TALVEX.exe under a system tool's name would run with its rights. The rule is portable and
// tested as a table; SystemToolFolder() applies it to the running system.
#pragma once

#include <string>
#include <string_view>

namespace talvex::platform {

// The folder of the system's 64-bit-or-native tools below `windowsFolder` (the system Windows
// folder, GetSystemWindowsDirectoryW): "Sysnative" for a 32-bit process on a 64-bit kernel, whose
// "System32" the system would redirect to the 32-bit SysWOW64, where the Hyper-V module of
// PowerShell is missing; "System32" otherwise.
std::string SystemToolFolderFor(std::string_view windowsFolder, bool processIsWow64);

// The full path of `tool` ("netsh.exe", "powershell.exe", ...) in `toolFolder`: PowerShell lives in
// "WindowsPowerShell\v1.0" below it, every other tool right in it. Names are compared ignoring case.
std::string SystemToolPath(std::string_view toolFolder, std::string_view tool);

// SystemToolFolderFor applied to this system and this process (IsWow64Process of the process
// itself). Empty where there is no Windows folder (POSIX builds, or when the system cannot tell).
std::string SystemToolFolder();

}  // namespace talvex::platform
