// The window benchmarks' message pump.
#pragma once

#include <windows.h>

namespace talvex::bench {

// Runs the thread's queued messages and returns when none is left.
inline void PumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace talvex::bench
