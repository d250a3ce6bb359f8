// No packet-diversion driver outside Windows: only tests bring a diverter.
#include "vmgw/start_seams.hpp"

#include "contracts/error.hpp"

namespace talvex::vmgw {

DiverterProvider SystemDiverterProvider() {
  return []() -> contracts::Result<std::shared_ptr<Diverter>> {
    return contracts::Error("WinDivert 仅在 Windows 上可用");
  };
}

}  // namespace talvex::vmgw
