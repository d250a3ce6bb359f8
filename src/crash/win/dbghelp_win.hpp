// Dbghelp: the system's debugging helper library, for symbol names and for walking a stack from a
// fault's register context. Windows-only; used by win/stack_trace_win.cpp.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace talvex::crash::detail {

// Loaded on first use from the system folder by full path (a dbghelp.dll beside the program or in the
// working folder is never picked up) and kept for the life of the process. Every function of the
// library is single-threaded, so all calls go through here under one lock. Without the library
// (or when a call fails) frames are still given as module and offset, only without names.
class Dbghelp {
 public:
  static Dbghelp& Instance();

  Dbghelp(const Dbghelp&) = delete;
  Dbghelp& operator=(const Dbghelp&) = delete;

  // "name+0x1c", or "" when no symbol covers the address.
  std::string SymbolAt(std::uintptr_t address);
  // The frames' program counters, innermost first, walked from `context` (which belongs to `thread`);
  // empty when the library cannot walk.
  std::vector<std::uintptr_t> Walk(const CONTEXT& context, HANDLE thread, int maxFrames);

 private:
  Dbghelp();

  std::mutex lock_;
  bool ready_ = false;
  FARPROC symFromAddr_ = nullptr;
  FARPROC stackWalk64_ = nullptr;
  FARPROC functionTableAccess64_ = nullptr;
  FARPROC getModuleBase64_ = nullptr;
};

}  // namespace talvex::crash::detail
