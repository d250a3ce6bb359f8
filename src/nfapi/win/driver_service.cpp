// The driver's service through the service control manager.
#include "nfapi/driver_service.hpp"

#include <chrono>

#include "nfapi/select_driver.hpp"
#include "nfapi/win/nfapi_api.hpp"

namespace talvex::nfapi {

void ResetService() {
  win::resetService(kServiceName, std::chrono::seconds(3), std::chrono::milliseconds(100));
}

bool ServiceRunning() { return win::serviceRunning(kServiceName); }

}  // namespace talvex::nfapi
