// The process-name rules: which processes are targets in each proxy mode, which are never proxied on
// their own, how an emulator's instance number is read, and which nodes may be handed out.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "contracts/models.hpp"

namespace talvex::core {

// The emulator back-end processes: the targets of mode 0, and of mode 1 when the profile names no
// binding processes. Some entries are case variants of each other; matching ignores case.
inline constexpr std::array<std::string_view, 25> DefaultTargetProcesses = {
    "uemuheadless.exe",     "MEmuHeadless.exe",        "NoxVMHandle.exe",      "LdBoxHeadless.exe",
    "VBoxHeadless.exe",     "SD-Network.exe",          "GSVxHeadless.exe",     "51_2227001HD-Network.exe",
    "GpvmHeadless.exe",     "LDSBoxHeadless.exe",      "SydvmHeadless.exe",    "TBoxHeadless.exe",
    "AndroidEmulator.exe",  "HD-Player.exe",           "NemuHeadless.exe",     "LdVBoxHeadless.exe",
    "DdemuHandle.exe",      "LsBoxHeaDless.exe",       "NoxVBoxHandle.exe",    "dVBoxHeadless.exe",
    "Ld9BoxHeadless.exe",   "lsboxheadless.exe",       "ldboxheadless.exe",    "MuMuVMMHeadless.exe",
    "MuMuNxDevice.exe",
};

// The one normal form of process names: trimmed, only what follows the last "/" or "\", and ".exe"
// appended unless it already ends with ".exe" in any case (the case is kept). "" becomes ".exe".
std::string NormalizeProcessName(std::string_view name);

// Whether `name` is a target of the profile's mode: mode 1 uses BindingProcessNames (the built-in
// list when that is empty), mode 2 CustomProcessNames (empty: nothing is a target), every other mode
// the built-in list. Names are compared in normal form, ignoring case.
bool IsTargetProcess(std::string_view name, const contracts::ProfileSettings& settings);

// Console hosts and crash handlers never get a node of their own and never inherit one.
bool ShouldIgnoreInheritedProcess(std::string_view name);

// The emulator instance number of a process (a run of digits), or "" when it cannot be told: the
// "-v N" option of the MuMu device process, else the first digits of the "--comment" option that
// precedes "--startvm" (for MuMu Player comments such as "MuMuPlayer-12.0-3", its third part).
// "0" counts as no number.
std::string ExtractSimulatorNumber(std::string_view name, std::string_view commandLine);

// Whether a node may be handed out. Only Enabled counts; an expired node still may.
bool IsNodeUsable(const contracts::NodeRecord& node);

}  // namespace talvex::core
