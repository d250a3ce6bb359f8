// The driver self-check as the entry point calls it. Not part of this build yet: the mode reports
// so on standard error and ends with 1, so nothing mistakes it for a passed check.
#pragma once

#include <string>

namespace talvex::entry {

// Given the report path and the drvmode text, returns the exit code.
int driverCheckNotBuilt(const std::string& reportPath, const std::string& mode);

}  // namespace talvex::entry
