// ProcessSnapshot: one row of a process scan, filled by the process capture.
#pragma once

#include <cstdint>
#include <string>

#include "contracts/models.hpp"

namespace talvex::core {

struct ProcessSnapshot {
  std::int32_t ProcessID = 0;
  std::int32_t ParentProcessID = 0;       // 0 when none
  std::int64_t CreationTimeUtcTicks = 0;  // as in ProcessIdentity; 0 when unknown
  std::string ProcessName;                // the executable's file name
  std::string CommandLine;                // empty when it cannot be read

  contracts::ProcessIdentity Identity() const { return {ProcessID, CreationTimeUtcTicks}; }
};

}  // namespace talvex::core
