// Frame texts of Windows stacks, shared by the stack capture and the fault filter. Windows-only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace talvex::crash::detail {

// "TALVEX.exe+0x1a2b3 talvex::engine::scanOnce+0x1c": the module and the offset in it always (so a
// frame can be looked up in the build's map or debug file), the symbol when dbghelp finds one;
// "0x<address>" for an address outside every module.
std::string describeAddress(std::uintptr_t address);

// The stack of `thread` from a fault's register context, one "#<n> <address text>" line a frame;
// only the faulting program counter when dbghelp cannot walk.
std::string stackFromContext(const CONTEXT& context, HANDLE thread);

}  // namespace talvex::crash::detail
