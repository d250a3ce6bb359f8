// The machine's registry (HKEY_LOCAL_MACHINE): where the virtualisation products say they are
// installed, whether Hyper-V's services are registered, and the one value the program writes
// there (network repair's IPv6 switch). Windows builds only: the definitions live in
// win/registry_api.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "contracts/result.hpp"

namespace talvex::winapi {

// The string value `valueName` of the key `keyPath` below HKEY_LOCAL_MACHINE (for example
// "SOFTWARE\Oracle\VirtualBox" and "InstallDir"), read in the 64-bit registry view, then the
// 32-bit view, then without a view flag; the first attempt that finds a non-empty string (REG_SZ,
// or REG_EXPAND_SZ left unexpanded) wins. Empty when none does: a missing key, a missing value, another type.
std::string RegistryString(std::string_view keyPath, std::string_view valueName);

// True when the key `keyPath` below HKEY_LOCAL_MACHINE can be opened for reading in the 64-bit
// view ("SYSTEM\CurrentControlSet\Services\vmms": Hyper-V is there).
bool RegistryKeyExists(std::string_view keyPath);

// Sets the REG_DWORD value `valueName` of the existing key `keyPath` below HKEY_LOCAL_MACHINE to
// `value`, in the 64-bit view; the key is never created. Fails with the system's text for its
// error as the message and the error number as the detail: code kRegistryOpenFailedCode when the
// key cannot be opened to set values (no rights, no such key), kRegistryWriteFailedCode when the
// value cannot be set. The key is closed on every way out.
contracts::Status SetRegistryDword(std::string_view keyPath, std::string_view valueName, std::uint32_t value);

}  // namespace talvex::winapi
