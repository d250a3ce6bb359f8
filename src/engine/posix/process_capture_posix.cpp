// Outside Windows there is no process snapshot; the engine's tests supply the process list.
#include "engine/process_capture.hpp"

#include <string>

#include "engine/errors.hpp"

namespace talvex::engine {

contracts::Result<ProcessTable> CaptureSystemProcesses() {
  return contracts::Error(std::string(kCaptureWindowsOnly));
}

}  // namespace talvex::engine
