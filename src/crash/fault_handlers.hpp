// The crash reporter for failures no task edge can stop: std::terminate, and on Windows the hard
// faults of the processor and the system (access violations, stack overflow, ...).
#pragma once

namespace talvex::crash {

// Installs, once at start, before any task runs: a terminate handler that reports the exception that
// reached std::terminate (or the bare call) and aborts; on Windows an unhandled-exception filter that
// reports the fault with the faulting thread's stack and then lets the process end. The label is the
// guarded task's when the thread is inside Handle, else kSiteUnguarded. Linux builds, which only run
// tests, leave hard faults to the system's core dump.
void InstallFaultHandlers();

}  // namespace talvex::crash
