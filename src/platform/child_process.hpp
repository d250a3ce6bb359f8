// ChildProcessRunner: runs one external tool (vmrun, VBoxManage, netsh, sc, powershell, ...) and
// hands back what it printed. One implementation per platform (win/child_process_win.cpp: hidden,
// CREATE_NO_WINDOW, the tree in a job object; posix/child_process_posix.cpp: a process group), so
// the callers (vm, vmgw, repair) hold it as a seam and their portable tests script it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "contracts/result.hpp"

namespace talvex::platform {

// The most output one run keeps; the rest is read and dropped, so a chatty tool never blocks.
inline constexpr std::size_t kChildOutputCap = std::size_t{4} << 20;

struct ChildProcessResult {
  // Standard output and standard error together, in the order the tool wrote them, at most
  // kChildOutputCap bytes; UTF-8 (output that is not valid UTF-8 is decoded from the OEM code page).
  std::string output;
  // Fails when the tool could not be started, exited with a code other than 0, or was ended at the
  // time limit; the output is kept in every case.
  contracts::Status status;
  int exitCode = -1;  // -1 when the tool did not exit by itself
};

class ChildProcessRunner {
 public:
  virtual ~ChildProcessRunner() = default;

  // Starts `program` (a full path, or a name looked up as the system looks it up) with `arguments`
  // as separate arguments, waits for it up to `limit` and ends the whole tree it started at the
  // limit. Blocks the caller; safe to call from several threads at once.
  virtual ChildProcessResult Run(const std::string& program, const std::vector<std::string>& arguments,
                                 std::chrono::milliseconds limit) = 0;

 protected:
  ChildProcessRunner() = default;
  ChildProcessRunner(const ChildProcessRunner&) = delete;
  ChildProcessRunner& operator=(const ChildProcessRunner&) = delete;
};

// Ends a process and every process it started, given the process ID (winapi::KillTree). The
// Windows runner keeps each tool's tree in a job object; where the system refuses the job (Windows 7
// does not nest jobs, so a program started inside someone else's job has none of its own) it ends
// the tree at the limit with this instead. Platform sits below winapi, hence the parameter.
using ProcessTreeKiller = std::function<void(std::int32_t pid)>;

// The system's runner. On Windows, `killTree` is used only where the job object cannot be had; an
// empty one then ends the tool alone. Ignored elsewhere: the POSIX runner ends the tool's process
// group. Failures carry kToolStartFailed, kToolExitStatus (detail: the exit code) or kToolTimedOut
// of platform/errors.hpp.
std::shared_ptr<ChildProcessRunner> SystemChildProcessRunner(ProcessTreeKiller killTree = {});

}  // namespace talvex::platform
