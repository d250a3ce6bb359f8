// The process table a scan works on and the capture that fills it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "contracts/result.hpp"
#include "core/process_snapshot.hpp"

namespace talvex::engine {

// Every listed process by process ID.
using ProcessTable = std::map<std::int32_t, core::ProcessSnapshot>;
using ProcessCapture = std::function<contracts::Result<ProcessTable>()>;

// The system's process list: winapi::CaptureProcesses on Windows; elsewhere always the error
// kCaptureWindowsOnly (tests hand the engine a capture of their own).
contracts::Result<ProcessTable> CaptureSystemProcesses();

}  // namespace talvex::engine
