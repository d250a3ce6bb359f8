// Conversion of a stored node record into the relay's node view.
#include "dataplane/dialer/node_config.hpp"

namespace talvex::dataplane {

std::pair<NodeConfig, bool> NodeConfigFromRecord(const contracts::NodeRecord& record) {
  NodeConfig config{record.ID,       record.Host,   record.Port,    record.Username,
                    record.Password, record.Method, record.Protocol};
  const bool usable = !record.Host.empty() && record.Port >= 1 && record.Port <= 65535;
  return {std::move(config), usable};
}

}  // namespace talvex::dataplane
