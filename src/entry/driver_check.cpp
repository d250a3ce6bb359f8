/*
 * Stands in for the driver self-check, reporting on standard error that it is not built.
 */
#include "entry/driver_check.hpp"

#include "entry/standard_error.hpp"

namespace talvex::entry {

int driverCheckNotBuilt(const std::string& /*reportPath*/, const std::string& /*mode*/) {
  WriteStandardError("数据面驱动自检尚未包含在此版本中\n");
  return 1;
}

}  // namespace talvex::entry
