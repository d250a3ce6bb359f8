// Linux builds only run tests: a hard fault there ends the process with the system's core dump, which
// says more than a signal handler could safely write.
#include "crash/detail/fault_filter.hpp"

namespace talvex::crash::detail {

void installFaultFilter() {}

}  // namespace talvex::crash::detail
