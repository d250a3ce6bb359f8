// ChildProcessRunner: runs one external tool (vmrun, VBoxManage, netsh, sc, powershell, ...) and
// hands back what it printed. One implementation per platform (win/child_process_win.cpp: hidden,
// CREATE_NO_WINDOW, the tree in a job object; posix/child_process_posix.cpp: a process group), so
// the callers (vm, vmgw, repair) hold it as a seam and their portable tests script it.
#pragma once

#include <chrono>
#include <cstddef>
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

// The system's runner.
std::shared_ptr<ChildProcessRunner> SystemChildProcessRunner();

}  // namespace talvex::platform
