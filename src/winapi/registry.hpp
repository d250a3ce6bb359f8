// Reads of the machine's registry (HKEY_LOCAL_MACHINE): where the virtualisation products say they
// are installed, and whether Hyper-V's services are registered. Windows builds only: the
// definitions live in win/registry_api.cpp.
#pragma once

#include <string>
#include <string_view>

namespace talvex::winapi {

// The string value `valueName` of the key `keyPath` below HKEY_LOCAL_MACHINE (for example
// "SOFTWARE\Oracle\VirtualBox" and "InstallDir"), read in the 64-bit registry view, then the
// 32-bit view, then without a view flag; the first attempt that finds a non-empty string (REG_SZ,
// or REG_EXPAND_SZ left unexpanded) wins. Empty when none does: a missing key, a missing value, another type.
std::string RegistryString(std::string_view keyPath, std::string_view valueName);

// True when the key `keyPath` below HKEY_LOCAL_MACHINE can be opened for reading in the 64-bit
// view ("SYSTEM\CurrentControlSet\Services\vmms": Hyper-V is there).
bool RegistryKeyExists(std::string_view keyPath);

}  // namespace talvex::winapi
