// The external tools of the VM products: the runner with its time limit, and where vmrun and
// VBoxManage are installed. Also used by the VMware network, guest and card configuration.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.hpp"
#include "vm/system.hpp"

namespace talvex::vm {

// After this the tool's process tree is ended and the run fails.
inline constexpr std::chrono::milliseconds kToolTimeLimit{8000};

// Runs `program` with `arguments` (separate arguments, hidden, kToolTimeLimit). The output (standard
// output and error together) is kept also when the run fails: not started, non-zero exit, time-out,
// or no runner in `system`.
platform::ChildProcessResult runTool(const System& system, const std::string& program,
                                     const std::vector<std::string>& arguments);

// What a failed tool step reports: the tool's trimmed output, or the run's own error when it printed
// nothing.
std::string toolFailureText(const platform::ChildProcessResult& run);

// The system tool `fileName` ("netsh.exe", "sc.exe") by full path in the seams' systemToolFolder, or
// by bare name when that is empty.
std::string systemTool(const System& system, std::string_view fileName);

// The full path of VMware's tool `fileName` ("vmrun.exe"): the InstallPath of Workstation, then of
// Player, then the four fixed install folders; the first that holds the file. "" when none does.
std::string vmwareTool(const System& system, std::string_view fileName);

// The full path of "VBoxManage.exe": VirtualBox's InstallDir, then the two fixed install folders.
// "" when none holds it.
std::string vboxManage(const System& system);

}  // namespace talvex::vm
