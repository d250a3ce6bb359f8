// The idle VM refresh the engine uses until VM networking is wired in.
#include "engine/vm_refresh.hpp"

namespace talvex::engine {
namespace {

class IdleVMRefresh final : public VMRefresh {
 public:
  void RefreshGateway(const contracts::ProfileSettings&) override {}
  std::optional<std::vector<contracts::VMStatusEntry>> RefreshVMStatus(const contracts::ProfileSettings&,
                                                                       const ProcessTable&,
                                                                       std::span<const contracts::NodeRecord>,
                                                                       const std::function<bool()>&) override {
    return std::nullopt;
  }
  void StopGateway() override {}
};

}  // namespace

std::unique_ptr<VMRefresh> NewIdleVMRefresh() { return std::make_unique<IdleVMRefresh>(); }

}  // namespace talvex::engine
