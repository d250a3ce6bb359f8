// Outside Windows there is no driver service: nothing to reset, never running.
#include "nfapi/driver_service.hpp"

namespace talvex::nfapi {

void ResetService() {}

bool ServiceRunning() { return false; }

}  // namespace talvex::nfapi
