// The unhandled-exception filter's report step, apart from its installation so that it can be
// driven with a prepared fault record. Windows-only.
#pragma once

#include <windows.h>

namespace talvex::crash::detail {

// Writes one crash entry for the fault (code, address and parameters as the failure value, the stack
// walked from the fault's context) under the faulting thread's guarded site or kSiteUnguarded, and
// returns EXCEPTION_EXECUTE_HANDLER so that the process then ends with the fault's code. A fault while
// this thread is itself writing a crash entry is passed on untouched (EXCEPTION_CONTINUE_SEARCH).
LONG reportUnhandledException(EXCEPTION_POINTERS* info);

}  // namespace talvex::crash::detail
