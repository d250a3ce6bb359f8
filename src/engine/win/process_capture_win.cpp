// The system's process list on Windows comes from the Windows layer.
#include "engine/process_capture.hpp"

#include "winapi/process.hpp"

namespace talvex::engine {

contracts::Result<ProcessTable> CaptureSystemProcesses() { return winapi::CaptureProcesses(); }

}  // namespace talvex::engine
