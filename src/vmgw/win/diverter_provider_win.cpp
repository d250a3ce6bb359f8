// The WinDivert DLL written out and bound at every start.
#include "vmgw/start_seams.hpp"

#include <utility>

#include "vmgw/win/windivert_api.hpp"
#include "vmgw/win/windivert_assets.hpp"

namespace talvex::vmgw {

DiverterProvider SystemDiverterProvider() {
  // Every call extracts and binds anew; either failure is returned as that step's own error,
  // unchanged.
  return []() -> contracts::Result<std::shared_ptr<Diverter>> {
    contracts::Result<ExtractedAssets> assets = EnsureAssets();
    if (!assets) {
      return assets.error();
    }
    contracts::Result<std::shared_ptr<WinDivertDiverter>> diverter = loadWinDivert(assets->dllPath);
    if (!diverter) {
      return diverter.error();
    }
    (*diverter)->HoldUntilFirstOpen(std::move(assets->held));
    return std::shared_ptr<Diverter>(std::move(*diverter));
  };
}

}  // namespace talvex::vmgw
