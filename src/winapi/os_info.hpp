// Facts about the running system and program: version, elevation, 64-bit kernel and WOW64, visual styles, the
// embedded manifest and the program's own path. Windows builds only: the definitions live in
// win/os_info_api.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "contracts/result.hpp"
#include "winapi/os_version_info.hpp"

namespace talvex::winapi {

// The true version from the kernel, untouched by compatibility shims (Windows 10 and 11 both report
// major version 10). Fails with the system's error for a non-zero status.
contracts::Result<OsVersionInfoEx> GetVersion();

// True when the process token is elevated; false when it is not or cannot be read.
bool IsElevated();

// True when the kernel is 64-bit: in the 32-bit program, when it runs under WOW64; the 64-bit build
// can only run on a 64-bit kernel. False when the question cannot be answered.
bool KernelIs64();

// True when this process is a 32-bit program on a 64-bit kernel (IsWow64Process of this process):
// the question behind the Sysnative folder and the driver host's WOW64 flag. False in the 64-bit
// build, and when the question cannot be answered.
bool ProcessIsWow64();

// The uxtheme answers: visual styles are on for the session / for this program.
bool ThemeActive();
bool AppThemed();

// A copy of the program's own application manifest (resource 1 of type 24), or no bytes when it
// has none.
std::vector<std::uint8_t> ReadEmbeddedManifest();

// The full path of the program's executable, or the empty text when the system cannot tell it.
std::string SelfExecutable();

}  // namespace talvex::winapi
