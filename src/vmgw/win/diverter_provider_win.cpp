// The WinDivert DLL written out and bound on first use.
// Placeholder until the binding lands: every start fails with this text.
#include "vmgw/start_seams.hpp"

#include "contracts/error.hpp"

namespace talvex::vmgw {

DiverterProvider SystemDiverterProvider() {
  return []() -> contracts::Result<std::shared_ptr<Diverter>> {
    return contracts::Error("WinDivert binding not built");
  };
}

}  // namespace talvex::vmgw
